#!/usr/bin/env bash
# Sets everything up and starts casefolio on the embedded default database in the current
# directory: connect.ini (Mode local_SYS) and data/DATA.FDB are created when missing, never
# overwritten.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" run
build=${CASEFOLIO_BUILD_DIR:-$here/build}

if [ ! -e connect.ini ]; then
  printf '[SECTION]\r\nMode=local_SYS\r\n' > connect.ini
  echo "casefolio: created $(pwd)/connect.ini"
fi
if grep -qi '^[[:space:]]*mode[[:space:]]*=[[:space:]]*local_SYS[[:space:]]*$' <(tr -d '\r' < connect.ini) && [ ! -e data/DATA.FDB ]; then
  "$build/src/data/casefolio-initdb" "$(pwd)/data/DATA.FDB"
fi
exec "$build/src/app/casefolio"
