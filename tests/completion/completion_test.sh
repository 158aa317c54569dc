#!/usr/bin/env bash
# The bash completion of the programs: every long option of each program's
# --help offered, option values, and FILEs by their extensions.  Arguments:
# the completion script and the folder of the built programs.
set -euo pipefail
script=$1
programs=$2
export PATH="$programs:$PATH"
# shellcheck source=/dev/null
source "$script"
failures=0

# The completions of a command line whose last word is being typed.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _kvftools_complete "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local what=$1 expected=$2 actual=$3
    if [[ $expected != "$actual" ]]; then
        printf 'FAILED: %s\nexpected:\n%s\nactual:\n%s\n' "$what" "$expected" "$actual" >&2
        failures=$((failures + 1))
    fi
}

for program in kvfinfo minishow kvfstamp kvfconvert kvf-thumbnailer; do
    offered=$(complete_line "$program" --)
    for option in $("$programs/$program" --help | grep -oE -- '--[[:alnum:]][-[:alnum:]]*' | sort -u); do
        if ! grep -qE -- "^$option=?\$" <<<"$offered"; then
            echo "FAILED: $program does not offer $option" >&2
            failures=$((failures + 1))
        fi
    done
done

expect "kvfconvert -t" $'kvf\npam\npgm\npng\nppm\ntiff' "$(complete_line kvfconvert -t '')"
expect "kvfconvert --level 1" "1" "$(complete_line kvfconvert --level 1)"
expect "kvfconvert --le" "--level=" "$(complete_line kvfconvert --le)"

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
mkdir sub
touch a.kvf B.OZL c.png d.txt
expect "kvfinfo FILE" $'B.OZL\na.kvf\nsub' "$(complete_line kvfinfo '')"
expect "kvfconvert FILE" $'B.OZL\na.kvf\nc.png\nsub' "$(complete_line kvfconvert '')"
expect "kvf-thumbnailer FILE" $'B.OZL\na.kvf\nc.png\nd.txt\nsub' "$(complete_line kvf-thumbnailer -s 128 '')"
expect "kvfconvert -d" "sub" "$(complete_line kvfconvert -d '')"
expect "kvfstamp -o" $'B.OZL\na.kvf\nc.png\nd.txt\nsub' "$(complete_line kvfstamp -o '')"

exit $((failures > 0))
