# Bash completion of vxtladd and voxtal-install, made by the build from
# this file and the programs' option tables (complgen.cpp): an option,
# a .PRO file after -p, a .DTA file as an operand (in any case, as the
# programs find them), a directory after -o and --target. Installed under
# each command's name where bash-completion looks for it.

# _voxtal_names WHAT CUR: directories whose names start with CUR and, but
# for WHAT "/", the files among them whose names end in WHAT in any case
# (any file for an empty WHAT), added to COMPREPLY.
_voxtal_names()
{
    local what=$1 cur=$2 f
    local -a found
    mapfile -t found < <(compgen -d -- "$cur")
    COMPREPLY+=("${found[@]}")
    [[ $what == / ]] && return
    mapfile -t found < <(compgen -f -- "$cur")
    for f in "${found[@]}"; do
        [[ ! -d $f && ${f,,} == *"${what,,}" ]] && COMPREPLY+=("$f")
    done
}

# _voxtal_long WORD: the long option among the caller's words that WORD
# names, abbreviated or not; nothing for none or an ambiguous one.
_voxtal_long()
{
    local name=$1 o match=
    for o in "${words[@]}"; do
        [[ $o == "$name" ]] && { echo "$o"; return; }
        [[ $o == --* && $o == "$name"* ]] || continue
        [[ -z $match ]] || return
        match=$o
    done
    echo "$match"
}

# _voxtal_complete OPERANDS OPTION...: COMPREPLY for the word at
# COMP_CWORD. OPERANDS is what the operands name (as WHAT above; "-" for a
# command that takes none); each OPTION is an option's word, with =WHAT
# after one that takes an argument. The words before are read as the
# program reads them: "--" ends the options, an option's argument is the
# rest of its word or the next word, a long option may be abbreviated.
_voxtal_complete()
{
    local operands=$1 opt w j k
    shift
    local -a words=()
    local -A takes=()
    for opt; do
        w=${opt%%=*}
        words+=("$w")
        [[ $opt == *=* ]] && takes[$w]=${opt#*=}
    done
    # "--profile=x" is one word to the program, three in COMP_WORDS where
    # "=" breaks words (as it does by default): put together again.
    local -a line=()
    local glue=0
    for ((j = 1; j <= COMP_CWORD; j++)); do
        w=${COMP_WORDS[j]}
        if ((glue)); then
            line[-1]+=$w
            glue=0
        elif [[ $w == = && ${#line[@]} -gt 0 && ${line[-1]} == --?* && ${line[-1]} != *=* ]]; then
            line[-1]+="="
            glue=1
        else
            line+=("$w")
        fi
    done
    local cur=${line[-1]}
    # What readline replaces: the word after a breaking "=", else the word.
    local typed=${COMP_WORDS[COMP_CWORD]}
    [[ $typed == = ]] && typed=
    local keep=$((${#cur} - ${#typed}))

    local ended=0 argof=
    for ((j = 0; j < ${#line[@]} - 1; j++)); do
        w=${line[j]}
        if [[ -n $argof ]]; then
            argof=
        elif ((ended)) || [[ $w != -?* ]]; then
            continue
        elif [[ $w == -- ]]; then
            ended=1
        elif [[ $w == --* ]]; then
            [[ $w == *=* ]] && continue
            opt=$(_voxtal_long "$w")
            [[ -n $opt && -v takes[$opt] ]] && argof=$opt
        else
            for ((k = 1; k < ${#w}; k++)); do
                if [[ -v takes[-${w:k:1}] ]]; then
                    ((k == ${#w} - 1)) && argof=-${w:k:1}
                    break
                fi
            done
        fi
    done

    COMPREPLY=()
    if [[ -n $argof ]]; then
        _voxtal_names "${takes[$argof]}" "$cur"
    elif ((!ended)) && [[ $cur == --*=* ]]; then
        opt=$(_voxtal_long "${cur%%=*}")
        [[ -n $opt && -v takes[$opt] ]] || return 0
        _voxtal_names "${takes[$opt]}" "${cur#*=}"
        COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
    elif ((!ended)) && [[ $cur == -* || $operands == - ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${words[*]}" -- "$cur")
    elif [[ $operands != - ]]; then
        _voxtal_names "$operands" "$cur"
    fi
    # Each as readline puts it in place of the word it replaces.
    if ((keep)); then
        for j in "${!COMPREPLY[@]}"; do
            COMPREPLY[j]=${COMPREPLY[j]:keep}
        done
    fi
    return 0
}
