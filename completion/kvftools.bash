# Bash completion for the kvftools programs: each program's options as its
# --help lists them, the values of the options that take few, and FILEs by
# their extensions (with folders to go into).  Installed once per program
# name, where bash-completion looks for a command's completion.

_kvftools_complete()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${1##*/}
    local IFS=$'\n'
    COMPREPLY=()
    case $prev in
        -o | --output | --files-from)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        -d | --directory)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        -t | --to)
            COMPREPLY=($(compgen -W $'png\nkvf\ntiff\npam\nppm\npgm' -- "$cur"))
            return
            ;;
        --level)
            COMPREPLY=($(compgen -W $'0\n1\n2\n3\n4\n5\n6\n7\n8\n9' -- "$cur"))
            return
            ;;
        -j | --jobs | --shard | -s | --size)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$("$1" --help 2>/dev/null |
            grep -oE -- '(^|[ ,])--?[[:alnum:]][-[:alnum:]]*=?' | sed 's/^[ ,]*//' | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    # The thumbnailer's INPUT and OUTPUT are any names; the other programs
    # take KVF files (and kvfconvert PNGs too).
    local extensions=' kvf ozl pmr hyq zeb '
    [[ $program == kvfconvert ]] && extensions+='png '
    local name lower
    for name in $(compgen -f -- "$cur"); do
        lower=${name,,}
        if [[ -d $name || $program == kvf-thumbnailer || $extensions == *" ${lower##*.} "* ]]; then
            COMPREPLY+=("$name")
        fi
    done
}
complete -o filenames -F _kvftools_complete kvfinfo minishow kvfstamp kvfconvert kvf-thumbnailer
