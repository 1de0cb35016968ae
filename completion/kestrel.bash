# Bash completion for kestrel: its options, their values, and .asm files for
# the input. Needs the bash-completion package, which loads this file.

# One line per option: the option, then what it takes:
#   file     the next word, a file name
#   dir      the next word, a directory
#   value    the next word, nothing to complete
#   joined   a value in the same word, as in -dNAME=expr
#   words    the next word, one of the words given
# and nothing for an option that takes no value.
_kestrel_option_table='
-f words bin com
-o file
-l file
-d joined
-I dir
-MD file
-MT value
-Xgnu
-Wundefined
-Wrange
-Wall
-Werror
-h
--help
-v
--version
--syntax=kestrel
--syntax=nasm
--expansion-limit= joined
'

_kestrel() {
  local cur prev words cword
  _init_completion || return

  local option takes choices options=() joined=()
  while read -r option takes choices; do
    [[ -n $option ]] || continue
    options+=("$option")
    [[ $takes == joined ]] && joined+=("$option")
    [[ $prev == "$option" ]] || continue
    case $takes in
      file) _filedir ;;
      dir) _filedir -d ;;
      value) ;;
      words) mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur") ;;
      *) continue ;;
    esac
    return
  done <<<"$_kestrel_option_table"

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
    if [[ ${#COMPREPLY[@]} -eq 1 && " ${joined[*]} " == *" ${COMPREPLY[0]} "* ]]; then
      compopt -o nospace
    fi
    return
  fi
  _filedir asm
}
complete -F _kestrel kestrel
