# Sourced by the scripts that build, after deps.sh: run as root (sudo) in
# a checkout another user owns, the script starts again as that user, so
# that what it writes under build/ stays the owner's to replace.
# Usage: source scripts/asowner.sh "$@"   (in the checkout's top directory,
# from a script in scripts/)
if [[ $(id -u) -eq 0 && $(stat -c %u .) != 0 ]]; then
  owner=$(stat -c %u .)
  self=$PWD/scripts/$(basename "$0")
  home=$(getent passwd "$owner" | cut -d: -f6) || true
  if [[ -n $home ]]; then
    exec setpriv --reuid="$owner" --regid="$(stat -c %g .)" --init-groups env HOME="$home" bash "$self" "$@"
  fi
  exec setpriv --reuid="$owner" --regid="$(stat -c %g .)" --clear-groups bash "$self" "$@"
fi
