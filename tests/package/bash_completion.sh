#!/bin/bash
# Completes command lines with completion/kestrel.bash under bash-completion
# and compares the candidates with a table. Skips (status 77) when
# bash-completion is missing.
#   bash_completion.sh COMPLETION_FILE
completion=$(realpath "$1")
helpers=/usr/share/bash-completion/bash_completion
if [ ! -r "$helpers" ]; then
  echo "skipped: bash-completion is missing (Debian: apt-get install bash-completion)"
  exit 77
fi
# shellcheck disable=SC1090
source "$helpers"
# shellcheck disable=SC1090
source "$completion"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" && touch boot.asm hello.asm notes.txt && mkdir lib

# The sorted candidates for the command line, the cursor at its end.
candidates() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kestrel kestrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | xargs
}

failures=0
while IFS='|' read -r line expected; do
  [[ -n $line ]] || continue
  actual=$(candidates "$line")
  if [[ $actual != "$expected" ]]; then
    echo "'$line' completes to '$actual', not '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
kestrel -|--expansion-limit= --help --syntax=kestrel --syntax=nasm --version -I -MD -MT -Wall -Werror -Wrange -Wundefined -Xgnu -d -f -h -l -o -v
kestrel -W|-Wall -Werror -Wrange -Wundefined
kestrel -M|-MD -MT
kestrel -I |lib
kestrel -MD |boot.asm hello.asm lib notes.txt
kestrel -MT |
kestrel --s|--syntax=kestrel --syntax=nasm
kestrel -f |bin com
kestrel -f c|com
kestrel |boot.asm hello.asm lib
kestrel h|hello.asm
kestrel -f com |boot.asm hello.asm lib
kestrel -o |boot.asm hello.asm lib notes.txt
kestrel boot.asm -l n|notes.txt
kestrel -dHEX=1 |boot.asm hello.asm lib
CASES
[[ $failures -eq 0 ]]
