#!/bin/sh
# One desktop session of the package test, run by xvfb-run as the test's user: starts the menu
# entry's command, registers an article in the entry form, lists it and exports the list (which
# the desktop opens in the user's spreadsheet program), then ends the program with 閉じる.
#   desktop_session.sh RESULTS_FOLDER COMMAND...
# Writes RESULTS_FOLDER/started and first-window: the times (seconds since the epoch) the
# command started and the main menu showed.
# Positions are the windows' own fixed layouts (client coordinates of each button's centre).
set -eu
results=$1
shift
program=""
fail() {
  echo "FAIL (desktop session): $*" >&2
  xdotool search --onlyvisible --name . getwindowname %@ >&2 2>/dev/null || true
  [ -z "$program" ] || kill "$program" 2>/dev/null || true
  exit 1
}

# The ids of the visible windows called exactly $1.
windows_named() {
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do echo "$w"; done
}
# Waits (bounded) for a window called $1 other than those in $2; prints its id.
wait_for_window() {
  i=0
  while [ "$i" -lt 600 ]; do
    for w in $(windows_named "$1"); do
      case " $2 " in *" $w "*) ;; *) echo "$w"; return 0 ;; esac
    done
    kill -0 "$program" 2>/dev/null || fail "the program ended while waiting for 「$1」"
    sleep 0.1
    i=$((i + 1))
  done
  fail "no window 「$1」"
}
wait_until_closed() {
  i=0
  while windows_named "$2" | grep -qx "$1"; do
    [ "$i" -lt 600 ] || fail "the window 「$2」 stays open"
    sleep 0.1
    i=$((i + 1))
  done
}
click() { xdotool mousemove --sync --window "$1" "$2" "$3" click 1; }

date +%s.%N >"$results/started"
"$@" >"$results/program.out" 2>&1 &
program=$!
menu=$(wait_for_window 案件、記事管理ソフト "")
date +%s.%N >"$results/first-window"

# 記事　案件登録: the entry form for a new article.
click "$menu" 68 76
form=$(wait_for_window 記事　案件登録フォーム "")
click "$form" 395 59 # the title
xdotool type --delay 30 "$CASEFOLIO_TEST_TITLE"
click "$form" 511 387 # 登録
box=$(wait_for_window 案件、記事管理ソフト "$menu")
xdotool mousemove --sync --window "$box" 5 5 key Return
wait_until_closed "$box" 案件、記事管理ソフト
click "$form" 619 387 # 閉じる
wait_until_closed "$form" 記事　案件登録フォーム

# 記事　案件一覧: the list with every article; エクセルで表示 exports it and has it opened.
click "$menu" 290 76
list=$(wait_for_window 記事、案件一覧 "")
click "$list" 52 440
i=0
until [ -s "$results/opened" ]; do
  [ "$i" -lt 600 ] || fail "the export was not opened in the spreadsheet program"
  sleep 0.1
  i=$((i + 1))
done
click "$list" 838 440 # 閉じる
wait_until_closed "$list" 記事、案件一覧

# 閉じる: the program ends (and starts its automatic backup).
click "$menu" 363 139
i=0
while kill -0 "$program" 2>/dev/null; do
  [ "$i" -lt 600 ] || fail "the program did not end after 閉じる"
  sleep 0.1
  i=$((i + 1))
done
wait "$program" || fail "the program ended with status $?"
