#!/usr/bin/env bash
# The data layer is one chain of rooms, each using only those before it:
#   firebird -> engine -> articles -> program
# and none of them uses a widget. Below program/, nothing names the program's own files or
# commands (connect.ini, casefolio.conf, casefolio-initdb, casefolio-backup): the program adds
# its words through the hooks it installs.
#   check_rooms.sh SOURCE_DIR
# Prints every include that runs up the chain, and every such name, and fails if there is one.
set -euo pipefail
src=$1/src
rooms=(firebird engine articles program)
status=0

for ((i = 0; i < ${#rooms[@]}; i++)); do
  room=${rooms[i]}
  later=("${rooms[@]:i+1}")
  for file in "$src/data/$room"/*; do
    [ -f "$file" ] || continue
    while IFS= read -r line; do
      include=${line#*\"}
      include=${include%%\"*}
      for up in "${later[@]}"; do
        case $include in
          data/$up/* | ../$up/*)
            echo "check_rooms: ${file#"$1"/} ($room) includes $include ($up comes after it)"
            status=1 ;;
        esac
      done
      case $include in
        platform/widgets/* | app/* | entry/* | list/* | history/* | about/*)
          echo "check_rooms: ${file#"$1"/} ($room) includes $include, which is not data"
          status=1 ;;
      esac
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q(Widget|Dialog|MessageBox|Application|Gui|tWidgets|tGui)' "$file"; then
      echo "check_rooms: ${file#"$1"/} ($room) includes a GUI header"
      status=1
    fi
    if [ "$room" != program ] &&
        grep -nE 'connect\.ini|casefolio\.conf|casefolio-initdb|casefolio-backup|Server_SYS|local_SYS' "$file"; then
      echo "check_rooms: ${file#"$1"/} ($room) names the program's own files or commands (above)"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "check_rooms: the data layer's rooms use only the rooms before them"
exit "$status"
