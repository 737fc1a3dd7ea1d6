#!/bin/sh
# The embedded engine works for an ordinary user: the lock files go to a folder of the user's
# own, not to the server's. Needs root to become another user; skipped (exit 77) otherwise.
set -eu
initdb=$1
[ "$(id -u)" -eq 0 ] || exit 77
command -v runuser >/dev/null || exit 77
home=$(mktemp -d /tmp/casefolio-user.XXXXXX)
trap 'rm -rf "$home"' EXIT
chown nobody "$home"
runuser -u nobody -- env HOME="$home" XDG_CACHE_HOME= "$initdb" "$home/data/DATA.FDB"
test -s "$home/data/DATA.FDB"
# A second program on the same file at once, as the same user.
runuser -u nobody -- env HOME="$home" XDG_CACHE_HOME= FIREBIRD="$home/.cache/casefolio/firebird" \
  FIREBIRD_LOCK="$home/.cache/casefolio/firebird-lock" isql-fb -q -u SYSDBA "$home/data/DATA.FDB" <<'SQL'
INSERT INTO LIST_TOROKU (KEY1, TAITORU) VALUES (0, 'x'); COMMIT;
SELECT KEY1 FROM LIST_TOROKU;
SQL
ls -l "$home/.cache/casefolio/firebird-lock"
