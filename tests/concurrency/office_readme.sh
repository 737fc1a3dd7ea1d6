#!/usr/bin/env bash
# Runs the README's "One database for the office" commands, as written, against the loopback
# test server: the database, a user who holds the role (passwords typed at the prompts, on a
# terminal), a desktop's connect.ini and settings; then that user's program registers the first
# shared article. Only what the loopback differs in is replaced: the server's name and folder,
# and alice's name (one of this run's own, removed at the end). The package install and the
# watchdog's are checked rather than run (the watchdog's unit is verified by systemd-analyze),
# and the listening change is run on a copy of firebird.conf: the shared test server's
# configuration is not touched.
#   office_readme.sh INITDB REGISTER_DRIVER README
set -euo pipefail
initdb=$1 driver=$2 readme=$3
if [ -z "${CASEFOLIO_TEST_SERVER_PASSWORD_FILE:-}" ]; then
  echo "no Firebird server was started for this run"; exit 77
fi
password=$(cat "$CASEFOLIO_TEST_SERVER_PASSWORD_FILE")
work=$(mktemp -d)
user=office$$
database=127.0.0.1:$CASEFOLIO_TEST_SERVER_FOLDER/OFFICE-$$.FDB
cleanup() {
  ISC_PASSWORD=$password "$initdb" --remove-user "$user" "$database" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mapfile -t commands < <(sed -n '/^<!-- office-commands/,/^<!-- \/office-commands/p' "$readme" |
  grep -v -e '^<!--' -e '^```' -e '^#')
[ ${#commands[@]} -eq 6 ] || { echo "expected 6 commands, found ${#commands[@]}"; exit 1; }

# Replaces a text the command must contain.
replace() {
  local command=$1 from=$2 to=$3
  [[ $command == *"$from"* ]] || { echo "'$from' not in: $command" >&2; exit 1; }
  printf '%s' "${command//"$from"/$to}"
}

# Runs a command on a terminal of its own, answering each prompt (a line ending in ": ") with
# the next of the given lines.
on_terminal() {
  local command=$1; shift
  python3 - "$command" "$@" <<'PY'
import os, pty, sys
command, answers = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execvp("bash", ["bash", "-c", command])
out = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
    sys.stdout.buffer.write(chunk); sys.stdout.flush()
    if out.rstrip(b" ").endswith(b":") and answers:
        os.write(fd, answers.pop(0).encode() + b"\n")
        out = b""
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
PY
}

bin=$work/bin
mkdir -p "$bin" "$work/desktop" "$work/home"
ln -s "$initdb" "$bin/casefolio-initdb"
export PATH=$bin:$PATH
unset ISC_USER ISC_PASSWORD

# 1. The package.
[ "${commands[0]}" = "apt-get install firebird3.0-server" ] || { echo "unexpected: ${commands[0]}"; exit 1; }
dpkg-query -W -f='${db:Status-Status}' firebird3.0-server | grep -qx installed

# 2. Listening on the network: the edit, on a copy.
cp /etc/firebird/3.0/firebird.conf "$work/firebird.conf"
edit=$(replace "${commands[1]%% && *}" /etc/firebird/3.0/firebird.conf "$work/firebird.conf")
bash -c "$edit"
grep -qx 'RemoteBindAddress =' "$work/firebird.conf"
[ "$(grep -c '^RemoteBindAddress' "$work/firebird.conf")" -eq 1 ]

# 3. The watchdog: the unit it enables is the one the install rules write from packaging/, and
# systemd finds nothing to say about it (with its program where the source keeps it).
unit=casefolio-server-watchdog.service
[ "${commands[2]}" = "systemctl enable --now $unit" ] || { echo "unexpected: ${commands[2]}"; exit 1; }
packaging=$(dirname "$readme")/packaging
grep -q "lib/systemd/system/$unit" "$packaging/CMakeLists.txt"
mkdir "$work/units"
sed "s|@CASEFOLIO_SERVER_WATCHDOG@|$packaging/casefolio-server-watchdog|" "$packaging/$unit.in" >"$work/units/$unit"
verified=$(cd "$work/units" && systemd-analyze verify --man=no "$unit" 2>&1)
[ -z "$verified" ] || { echo "systemd-analyze verify $unit: $verified"; exit 1; }

# 4. The database; 5. alice.
server_db=localhost:/var/lib/firebird/3.0/data/OFFICE.FDB
shown=$(on_terminal "$(replace "${commands[3]}" "$server_db" "$database")" "$password")
shown+=$(on_terminal "$(replace "$(replace "${commands[4]}" "$server_db" "$database")" alice "$user")" \
  "$password" "alice's secret" "alice's secret")
echo "$shown"
# Typed without echo: neither password shows on the terminal.
! grep -qF -e "$password" -e "alice's secret" <<<"$shown"
grep -q "^added user ${user^^} with the role CASEFOLIO_USER" <<<"$shown"

# 6. alice's desktop, then the program registers as alice.
desktop_db=server:/var/lib/firebird/3.0/data/OFFICE.FDB
(cd "$work/desktop" && HOME=$work/home XDG_CONFIG_HOME= bash -c \
  "$(replace "$(replace "${commands[5]}" "$desktop_db" "$database")" alice "$user")")
grep -q "^role=CASEFOLIO_USER" "$work/home/.config/casefolio/casefolio.conf"
out=$(cd "$work/desktop" && printf "%s\n" "alice's secret" |
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home" QT_QPA_PLATFORM=offscreen \
  "$driver" new 1 first)
echo "$out"
grep -q '^stored [1-9][0-9]* first-0$' <<<"$out"
echo "office commands: the first shared article stored as $user"
