#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the program the way the desktop menu
# does, with a temporary HOME: the menu entry, icon, schema and programs must be in place, and
# the first start must create the user's folder with connect.ini and a working local database,
# which later starts keep as they are.
#   test_desktop_install.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# What the desktop needs, in the usual places.
for f in bin/casefolio bin/casefolio-initdb bin/casefolio-desktop; do
  [ -x "$prefix/$f" ] || fail "$f not installed as a program"
done
for f in share/casefolio/casefolio.sql share/icons/hicolor/scalable/apps/casefolio.svg \
    share/icons/hicolor/128x128/apps/casefolio.png share/applications/casefolio.desktop; do
  [ -s "$prefix/$f" ] || fail "$f not installed"
done
entry=$prefix/share/applications/casefolio.desktop
grep -qx 'Name=案件、記事管理ソフト' "$entry" || fail "menu entry without the Japanese name"
grep -qx 'Name\[en\]=casefolio' "$entry" || fail "menu entry without the English name"
grep -qx 'Icon=casefolio' "$entry" || fail "menu entry without the icon"
grep -qx 'Type=Application' "$entry" || fail "menu entry is not an application"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
fi
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "$prefix/bin/casefolio-desktop" ] || fail "Exec= is '$exec_line'"

# Starts the menu entry's command in a clean environment and waits (bounded) until the launcher
# has handed over to the installed program; sets program_pid.
start_from_menu() {
  local home=$1
  shift
  env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "$@" \
    $exec_line >"$tmp/program.out" 2>&1 &
  program_pid=$!
  for _ in $(seq 300); do
    if [ "$(readlink "/proc/$program_pid/exe" 2>/dev/null || true)" = "$prefix/bin/casefolio" ]; then
      return 0
    fi
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$tmp/program.out" >&2
  fail "the installed program did not start from the menu entry"
}
stop_program() {
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}
# Runs SQL on the local database with the engine settings the program uses for that HOME.
isql_in() {
  local home=$1 database=$2 sql=$3
  printf '%s\n' "$sql" | env -i HOME="$home" PATH=/usr/bin:/bin \
    FIREBIRD="$home/.cache/casefolio/firebird" FIREBIRD_LOCK="$(dirname "$database")/.casefolio-lock" \
    isql-fb -q -user SYSDBA -ch UTF8 "$database"
}

# First start: the folder under the user's data directory is created and set up.
home=$tmp/home
mkdir -p "$home"
folder=$home/.local/share/casefolio
start_from_menu "$home"
[ "$(readlink "/proc/$program_pid/cwd")" = "$folder" ] || fail "program not started in $folder"
grep -qx 'Mode=local_SYS' "$folder/connect.ini" || fail "connect.ini does not select the local database"
[ -s "$folder/data/DATA.FDB" ] || fail "no local database created"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the user's folder is readable by others"
stop_program
out=$(isql_in "$home" "$folder/data/DATA.FDB" "
SELECT 'TRIGGER ' || TRIM(RDB\$TRIGGER_NAME) || ' ' || RDB\$TRIGGER_INACTIVE FROM RDB\$TRIGGERS WHERE RDB\$TRIGGER_NAME = 'TRG_REPORT';
INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, TAIOUSAKI, AITESAKI, MEMO, LYEAR, LMONTH, LDAY, KANRYO)
  VALUES (0, '最初の記事', '', '', '', '', '2026', '12', '15', '2');
COMMIT;")
grep -q 'TRIGGER TRG_REPORT 0' <<<"$out" || fail "new database lacks an active TRG_REPORT: $out"

# Second start: connect.ini (edited by the user) and the stored article stay as they are.
printf '; kept\n' >>"$folder/connect.ini"
start_from_menu "$home"
stop_program
grep -qx '; kept' "$folder/connect.ini" || fail "connect.ini was rewritten"
out=$(isql_in "$home" "$folder/data/DATA.FDB" "SELECT 'ROWS ' || COUNT(*) || ' ' || MIN(KEY1) FROM LIST_TOROKU WHERE TAITORU = '最初の記事';")
grep -q 'ROWS 1 [1-9]' <<<"$out" || fail "the stored article did not survive a second start: $out"

# Pointing it elsewhere: CASEFOLIO_HOME (spaces and Japanese in the name), then XDG_DATA_HOME.
other="$tmp/別の フォルダ"
start_from_menu "$home" CASEFOLIO_HOME="$other"
[ "$(readlink "/proc/$program_pid/cwd")" = "$other" ] || fail "CASEFOLIO_HOME not used"
stop_program
[ -s "$other/data/DATA.FDB" ] && grep -qx 'Mode=local_SYS' "$other/connect.ini" ||
  fail "CASEFOLIO_HOME folder not set up"
start_from_menu "$home" XDG_DATA_HOME="$tmp/xdg"
[ "$(readlink "/proc/$program_pid/cwd")" = "$tmp/xdg/casefolio" ] || fail "XDG_DATA_HOME not used"
stop_program
[ -s "$tmp/xdg/casefolio/data/DATA.FDB" ] || fail "XDG_DATA_HOME folder not set up"

# A connect.ini that names a server gets no local database made for it, nor one whose Mode is
# local_SYS only to a case-blind eye, or outside [SECTION]: the launcher asks the program's rule.
n=0
for ini in '[SECTION]\nMode=server\nServer_SYS=localhost:/nowhere/DATA.FDB\n' \
    '[SECTION]\r\nMode=LOCAL_SYS\r\nServer_SYS=localhost:/nowhere/DATA.FDB\r\n' \
    '[OTHER]\nMode=local_SYS\n[SECTION]\nServer_SYS=localhost:/nowhere/DATA.FDB\n'; do
  n=$((n + 1))
  server_home=$tmp/server-home-$n
  mkdir -p "$server_home/.local/share/casefolio"
  printf "$ini" >"$server_home/.local/share/casefolio/connect.ini"
  start_from_menu "$server_home"
  stop_program
  [ ! -e "$server_home/.local/share/casefolio/data" ] || fail "a local database was made for connect.ini $ini"
done

# A first start that cannot make its folder says so in the program's error box (and on stderr).
blocked=$tmp/blocked-home
mkdir -p "$blocked"
: >"$blocked/not-a-folder"
env -i HOME="$blocked" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
  CASEFOLIO_HOME="$blocked/not-a-folder/casefolio" $exec_line >"$tmp/launcher.out" 2>&1 &
launcher_pid=$!
box_pid=""
for _ in $(seq 300); do
  for child in $(pgrep -P "$launcher_pid" || true); do
    if [ "$(readlink "/proc/$child/exe" 2>/dev/null || true)" = "$prefix/bin/casefolio" ] &&
      tr '\0' '\n' <"/proc/$child/cmdline" | grep -qx -- '--show-error'; then
      box_pid=$child
    fi
  done
  [ -n "$box_pid" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$box_pid" ] || { cat "$tmp/launcher.out" >&2; fail "the launcher showed no error box"; }
tr '\0' '\n' <"/proc/$box_pid/cmdline" | grep -q "作業フォルダー $blocked/not-a-folder/casefolio を作れません。" ||
  fail "the error box does not name the folder"
kill "$box_pid"
status=0
wait "$launcher_pid" || status=$?
[ "$status" -eq 1 ] || fail "the launcher ended with $status after a failed start"
grep -q "作業フォルダー" "$tmp/launcher.out" || fail "the failure is not on stderr"

echo "desktop install: all checks passed"
