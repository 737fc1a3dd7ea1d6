#!/usr/bin/env bash
# Makes the Debian package, installs it with apt (which resolves its dependencies) and uses it as
# an ordinary user with a fresh home would: the menu entry's command under Xvfb creates the
# user's folder and database, an article is registered and listed (the list's export, opened in
# the user's spreadsheet program, is read back), the automatic backup at the end happens and
# restores, `man casefolio-backup` shows, and `apt-get remove` leaves the user's files. The
# package, what apt installed with it and the user are removed again, also when a check fails.
#   test_package.sh SOURCE_DIR BUILD_DIR
# Exit 77 (skipped) where packages cannot be installed (not root) or a casefolio package that
# the test did not install is on the machine. Prints the figures: package size, installed size,
# what apt installed, lintian's findings and the time from apt-get install to the first window.
set -euo pipefail
source_dir=$1
build=$2
skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (apt-get, useradd); not root here"
for tool in apt-get dpkg-query useradd userdel runuser xvfb-run xdotool isql-fb systemd-analyze; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
/usr/bin/python3 -c 'import openpyxl' || fail "python3-openpyxl is missing (scripts/setup.sh test installs it)"

# One package test at a time on this machine (several checkouts share it).
exec 9>/run/lock/casefolio-package-test.lock
flock -w 1200 9 || fail "another package test holds /run/lock/casefolio-package-test.lock"

package_state() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }
state=$(package_state casefolio)
[ -z "$state" ] || [ "$state" = not-installed ] ||
  skip "a casefolio package is on this machine already ($state); the test leaves it alone"

tmp=$(mktemp -d)
chmod 755 "$tmp"
user=cfpkg$$
home=/home/$user
! getent passwd "$user" >/dev/null || fail "a user $user exists already"
[ ! -e "$home" ] || fail "$home exists already"
installed=""
extra_packages=()
user_made=""

# Puts the machine back as it was: the user (its processes, all started here, and its home),
# the package and whatever apt installed along with it. Runs on every exit.
cleanup() {
  local status=$? left=""
  if [ -n "$user_made" ]; then
    for pid in $(pgrep -u "$user" || true); do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 100); do
      [ -n "$(pgrep -u "$user" || true)" ] || break
      sleep 0.1
    done
    for pid in $(pgrep -u "$user" || true); do kill -9 "$pid" 2>/dev/null || true; done
    userdel -r "$user" >/dev/null 2>&1 || true
    getent passwd "$user" >/dev/null && left+=" user $user"
    [ -e "$home" ] && left+=" $home"
  fi
  if [ -n "$installed" ]; then
    local known=()
    for p in casefolio "${extra_packages[@]}"; do
      case "$(package_state "$p")" in "" | not-installed) ;; *) known+=("$p") ;; esac
    done
    if [ ${#known[@]} -gt 0 ]; then
      apt_get purge "${known[@]}" >"$tmp/purge.log" 2>&1 || cat "$tmp/purge.log" >&2
    fi
    for p in casefolio "${extra_packages[@]}"; do
      case "$(package_state "$p")" in "" | not-installed) ;; *) left+=" package $p" ;; esac
    done
  fi
  rm -rf "$tmp"
  if [ -n "$left" ]; then
    echo "FAIL: the machine is not as it was; left:$left" >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'echo "FAIL: stopped by a signal" >&2; exit 1' INT TERM HUP

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}

# The package, made and checked by the README's command from the suite's build folder.
CASEFOLIO_BUILD_DIR=$build "$source_dir/scripts/package.sh" >"$tmp/package.out" 2>&1 ||
  { cat "$tmp/package.out" >&2; fail "scripts/package.sh failed"; }
deb=$(tail -n 1 "$tmp/package.out")
[ -s "$deb" ] || { cat "$tmp/package.out" >&2; fail "no package made"; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes," \
  "installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
echo "lintian:"
grep -E '^[EWIPX]: casefolio' "$tmp/package.out" | sed 's/^/  /' || echo "  (nothing)"

# What else apt will install is noted first, so that exactly that is removed again.
apt_get install -s "$deb" >"$tmp/simulate.log" 2>&1 || { cat "$tmp/simulate.log" >&2; fail "apt cannot install the package"; }
mapfile -t extra_packages < <(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$tmp/simulate.log" | grep -vx casefolio || true)
echo "apt installs along with it: ${extra_packages[*]:-(nothing: every dependency was installed)}"

installed=yes
start=$(date +%s.%N)
apt_get install "$deb" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; fail "apt-get install failed"; }
installed_at=$(date +%s.%N)
[ "$(package_state casefolio)" = installed ] || fail "casefolio is not installed after apt-get install"
echo "dependencies as apt resolved them:"
apt-cache depends --installed casefolio 2>/dev/null | sed -n 's/^ *\(Depends\|Recommends\): *//p' |
  while read -r p; do echo "  $(dpkg-query -W -f='${Package} ${Version}' "$p")"; done

# Everything under /usr (nothing under /usr/local), no maintainer scripts, files as packed.
files=$(dpkg-query -L casefolio)
bad=$(grep -v -e '^/\.$' -e '^/usr$' -e '^/usr/' <<<"$files" || true)
[ -z "$bad" ] || fail "files outside /usr: $bad"
! grep -q '^/usr/local' <<<"$files" || fail "files under /usr/local"
for script in preinst postinst prerm postrm config; do
  [ ! -e "/var/lib/dpkg/info/casefolio.$script" ] || fail "the package runs a $script script"
done
dpkg --verify casefolio || fail "installed files differ from the package's"
for f in /usr/bin/casefolio /usr/bin/casefolio-backup /usr/bin/casefolio-initdb /usr/bin/casefolio-desktop \
  /usr/share/applications/casefolio.desktop /usr/share/icons/hicolor/scalable/apps/casefolio.svg \
  /usr/share/icons/hicolor/128x128/apps/casefolio.png /usr/share/casefolio/casefolio.sql \
  /usr/share/metainfo/example.larkmoor.casefolio.metainfo.xml /usr/share/doc/casefolio/copyright \
  /usr/share/man/man1/casefolio.1.gz /usr/share/man/man1/casefolio-backup.1.gz \
  /usr/share/man/man1/casefolio-desktop.1.gz /usr/share/man/man1/casefolio-initdb.1.gz \
  /usr/sbin/casefolio-server-watchdog /usr/lib/systemd/system/casefolio-server-watchdog.service \
  /usr/share/man/man8/casefolio-server-watchdog.8.gz; do
  grep -qx "$f" <<<"$files" || fail "the package does not install $f"
done
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/casefolio.desktop)
[ "$exec_line" = /usr/bin/casefolio-desktop ] || fail "the menu entry's Exec= is '$exec_line'"
# The office server's watchdog: its unit names the installed program, systemd finds nothing to
# say about it, and the install enabled nothing.
watchdog_unit=/usr/lib/systemd/system/casefolio-server-watchdog.service
exec_start=$(sed -n 's/^ExecStart=//p' "$watchdog_unit")
[ "$exec_start" = /usr/sbin/casefolio-server-watchdog ] || fail "the watchdog's ExecStart= is '$exec_start'"
verified=$(systemd-analyze verify "$watchdog_unit" 2>&1) || true
[ -z "$verified" ] || fail "systemd-analyze verify $watchdog_unit: $verified"
! compgen -G "/etc/systemd/system/*.wants/casefolio-server-watchdog.service" >/dev/null ||
  fail "the package enabled the watchdog"

# An ordinary user with a fresh home, whose desktop opens workbooks with a recorder of its own.
# Marked first: the name was free, so whatever useradd leaves is the test's to remove.
user_made=yes
useradd --create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
results=$tmp/results
mkdir -m 700 "$results"
chown "$user:" "$results"
install -m 755 "$source_dir/tests/package/desktop_session.sh" "$tmp/desktop_session.sh"
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}
as_user sh -c '
  mkdir -p "$HOME/.local/share/applications" "$HOME/.config"
  printf "#!/bin/sh\ncp \"\$1\" %s/opened.xlsx && printf \"%%s\\\\n\" \"\$1\" >%s/opened\n" "$1" "$1" >"$1/record-sheet"
  chmod 755 "$1/record-sheet"
  printf "[Desktop Entry]\nType=Application\nName=Sheet recorder\nExec=%s/record-sheet %%f\nMimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;\nNoDisplay=true\n" "$1" \
    >"$HOME/.local/share/applications/sheet-recorder.desktop"
  printf "[Default Applications]\napplication/vnd.openxmlformats-officedocument.spreadsheetml.sheet=sheet-recorder.desktop\n" \
    >"$HOME/.config/mimeapps.list"' sh "$results"

title="package test $$"
# The menu entry's command, as the desktop runs it (no arguments, no terminal).
as_user CASEFOLIO_TEST_TITLE="$title" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$tmp/desktop_session.sh" "$results" $exec_line ||
  { cat "$results/program.out" >&2 2>/dev/null || true; fail "the desktop session failed"; }
awk -v a="$start" -v b="$installed_at" -v s="$(cat "$results/started")" -v w="$(cat "$results/first-window")" \
  'BEGIN { printf "apt-get install %.1f s; menu command to the first window %.1f s; from apt-get install to the first window %.1f s\n", b - a, w - s, w - a }'

# The launcher made the user's folder, its connect.ini and database.
folder=$home/.local/share/casefolio
grep -qx 'Mode=local_SYS' "$folder/connect.ini" || fail "no connect.ini for the local database in $folder"
database=$folder/data/DATA.FDB
[ -s "$database" ] || fail "no database $database"
[ "$(stat -c %U "$database")" = "$user" ] || fail "the database does not belong to the user"

# Listed: the export of the list, opened by the desktop, holds the article.
exported=$(cat "$results/opened")
case "$exported" in "$home/Documents/casefolio/"*.xlsx) ;; *) fail "the export is $exported" ;; esac
/usr/bin/python3 - "$results/opened.xlsx" "$title" <<'PY' || fail "the listed article is not in the export"
import sys
import openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
titles = [row[3] for row in sheet.iter_rows(values_only=True) if len(row) > 3]
sys.exit(0 if titles.count(sys.argv[2]) == 1 else 1)
PY

# The automatic backup at the end: a process of its own, done when the final file is there.
backup=""
for _ in $(seq 1200); do
  backup=$(find "$folder/data/backups" -name 'DATA_*.fbk' 2>/dev/null | head -n 1)
  [ -z "$backup" ] || break
  sleep 0.1
done
[ -n "$backup" ] || fail "no automatic backup in $folder/data/backups"
listed=$(cd "$folder" && as_user casefolio-backup --list)
[ "$listed" = "$backup" ] || fail "casefolio-backup --list shows '$listed'"
# The backup restores, as the manual page says, into a new file that holds the article.
(cd "$folder" && as_user casefolio-backup --restore "$backup" "$folder/restored/DATA.FDB") >/dev/null ||
  fail "the backup does not restore"
count=$(printf "SELECT 'ROWS ' || COUNT(*) FROM LIST_TOROKU WHERE TAITORU = '%s';\n" "$title" |
  as_user FIREBIRD="$home/.cache/casefolio/firebird" FIREBIRD_LOCK="$folder/restored/.casefolio-lock" \
    isql-fb -q -user SYSDBA -ch UTF8 "$folder/restored/DATA.FDB" | sed -n 's/^ROWS \([0-9]*\).*/\1/p')
[ "$count" = 1 ] || fail "the restored backup holds $count copies of the article"

# The manual page tells how to restore.
page=$(as_user MANWIDTH=100 MANPAGER=cat man casefolio-backup 2>&1) || fail "man casefolio-backup: $page"
grep -q 'RESTORING A BACKUP' <<<"$page" && grep -q 'casefolio-backup --restore' <<<"$page" ||
  fail "man casefolio-backup does not tell how to restore: $page"

# apt-get remove takes the programs and leaves the user's files as they were.
before=$(cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
apt_get remove casefolio >"$tmp/remove.log" 2>&1 || { cat "$tmp/remove.log" >&2; fail "apt-get remove failed"; }
[ ! -e /usr/bin/casefolio ] || fail "/usr/bin/casefolio is still there after apt-get remove"
after=$(cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
[ "$before" = "$after" ] || fail "apt-get remove changed the user's files: $(diff <(echo "$before") <(echo "$after"))"
for f in connect.ini data/DATA.FDB "${backup#"$folder/"}"; do
  [ -s "$folder/$f" ] || fail "$f is gone after apt-get remove"
done
[ -s "$exported" ] || fail "the export is gone after apt-get remove"
echo "package: all checks passed"
