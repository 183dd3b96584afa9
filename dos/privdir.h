// Private scratch directories on the host.
//
// Failures are results, never shown and never the program's end: an empty
// string.
#pragma once

#include <string>
#include <string_view>

// A new directory only this user may enter (mode 0700), named after stem,
// under $TMPDIR when that is an absolute directory, else under /tmp. With
// runnable, it must be on a file system that lets programs start (many
// systems mount /tmp noexec): one that doesn't is passed over for the next
// of $TMPDIR, /tmp and $XDG_RUNTIME_DIR, and taken only when none does.
// Its path (shorter than PATH_MAX), or an empty string when none could be
// made.
std::string mkprivdir(std::string_view stem, bool runnable = false);
