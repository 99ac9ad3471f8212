# bash completion for vexmark                                  -*- shell-script -*-

_vexmark()
{
    local cur prev words cword split=false
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion -s || return
    else
        # Without the bash-completion package: no --opt=value splitting.
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    case $prev in
        -o | --output | -b | --binary | -i | --input)
            if declare -F _filedir >/dev/null 2>&1; then
                _filedir
            else
                compopt -o filenames 2>/dev/null
                local IFS=$'\n'
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac
    $split && return

    # vexmark takes no positional arguments, so only options are offered, and
    # each at most once: the parser refuses an option given twice.
    local -a offered=()
    local pair short long used i
    for pair in -o:--output -b:--binary -i:--input -k:--keep -h:--help -V:--version; do
        short=${pair%%:*} long=${pair#*:} used=false
        for ((i = 1; i < cword; i++)); do
            case ${words[i]} in
                "$short" | "$short"?* | "$long" | "$long="*) used=true ;;
            esac
        done
        $used || offered+=("$short" "$long")
    done
    COMPREPLY=($(compgen -W "${offered[*]}" -- "$cur"))
} &&
    complete -F _vexmark vexmark

# ex: filetype=sh
