#!/usr/bin/env bash
# Sets everything up and starts casefolio on the embedded default database in the current
# directory: connect.ini (Mode local_SYS) and data/DATA.FDB are created when missing, never
# overwritten. Arguments go to the program (--new-instance: a window of its own even when one
# is already open on the same database).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" run
build=${CASEFOLIO_BUILD_DIR:-$here/build}
initdb=$build/src/cli/casefolio-initdb

if [ ! -e connect.ini ]; then
  printf '[SECTION]\r\nMode=local_SYS\r\n' > connect.ini
  echo "casefolio: created $(pwd)/connect.ini"
fi
# The program's own connect.ini rule says whether the local file is used.
status=0
local_db=$("$initdb" --local-path "$(pwd)") || status=$?
case $status in
  0) [ -e "$local_db" ] || "$initdb" "$local_db" ;;
  3) ;; # a database on a server
  *) echo "casefolio: cannot tell which database $(pwd)/connect.ini names" >&2; exit "$status" ;;
esac
exec "$build/src/app/casefolio" "$@"
