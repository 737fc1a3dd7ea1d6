# shellcheck shell=bash
# Starts and stops the Firebird server that the multi-user tests use (sourced by test.sh).
# Exports CASEFOLIO_TEST_SERVER_PASSWORD_FILE (SYSDBA's password, mode 600) and
# CASEFOLIO_TEST_SERVER_FOLDER (a folder the server can create databases in). Needs root, or
# sudo, to start the server as its own user; without either the server tests are skipped.
#
# A server already listening on 127.0.0.1:3050 is used as it is and left running. A server this
# script starts is run by a guard (fbguard) given a pid file of this run, and
# CASEFOLIO_TEST_SERVER_PID_FILE names that file: the guard writes the server's pid into it, and
# a test that restarts the server starts its guard with the same file. stop_test_server stops
# exactly that guard and server, found through the file, never by a program's name, so that
# other Firebird servers on the machine keep running.

fb_test_dir=""
fb_pid_file="" # set when this script started the server

server_listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

# Whether the process is running (a zombie has ended) and its command line starts with the
# program (read from /proc/PID/cmdline, which needs no privilege).
process_runs() {
  local pid=$1 program=$2 args=() stat
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ] || return 1
  mapfile -d '' args <"/proc/$pid/cmdline" 2>/dev/null || return 1
  [ "${args[0]:-}" = "$program" ]
}

# The guards started with this run's pid file (one, unless a test's restart raced the guard).
test_server_guards() {
  local entry pid args=() i
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    process_runs "$pid" /usr/sbin/fbguard || continue
    mapfile -d '' args <"$entry/cmdline" 2>/dev/null || continue
    for ((i = 1; i + 1 < ${#args[@]}; i++)); do
      if [ "${args[i]}" = -pidfile ] && [ "${args[i + 1]}" = "$fb_pid_file" ]; then
        echo "$pid"; break
      fi
    done
  done
}

# The server named by this run's pid file, when it still runs.
test_server_process() {
  local pid
  pid=$(cat "$fb_pid_file" 2>/dev/null) || return 0
  if process_runs "$pid" /usr/sbin/firebird; then echo "$pid"; fi
}

start_test_server() {
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then sudo=(sudo -n); else
      echo "test-server: not root and no sudo: server tests will be skipped" >&2; return 0; fi
  fi
  fb_test_dir=$(mktemp -d /tmp/casefolio-server-tests.XXXXXX)
  chmod 755 "$fb_test_dir"
  mkdir "$fb_test_dir/db" "$fb_test_dir/run"
  "${sudo[@]}" chown firebird:firebird "$fb_test_dir/db" "$fb_test_dir/run"
  # SYSDBA's password as the package set it up.
  local password
  password=$("${sudo[@]}" sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
  if [ -z "$password" ]; then
    echo "test-server: no SYSDBA password found: server tests will be skipped" >&2; return 0
  fi
  (umask 077; printf '%s' "$password" > "$fb_test_dir/password")
  if ! server_listening; then
    "${sudo[@]}" mkdir -p /var/run/firebird/3.0 /tmp/firebird
    "${sudo[@]}" chown firebird:firebird /var/run/firebird/3.0 /tmp/firebird
    fb_pid_file=$fb_test_dir/run/firebird.pid
    local guard=(/usr/sbin/fbguard -daemon -forever -pidfile "$fb_pid_file")
    if [ ${#sudo[@]} -eq 0 ]; then
      runuser -u firebird -- "${guard[@]}"
    else
      "${sudo[@]}" -u firebird "${guard[@]}"
    fi
    for _ in $(seq 50); do server_listening && break; sleep 0.2; done
    export CASEFOLIO_TEST_SERVER_PID_FILE=$fb_pid_file
  fi
  if ! server_listening; then
    echo "test-server: the Firebird server did not start: server tests will be skipped" >&2; return 0
  fi
  export CASEFOLIO_TEST_SERVER_PASSWORD_FILE="$fb_test_dir/password"
  export CASEFOLIO_TEST_SERVER_FOLDER="$fb_test_dir/db"
  echo "test-server: Firebird server on 127.0.0.1:3050, databases in $fb_test_dir/db" >&2
}

# Whether any of the processes (guards and servers) still runs.
any_runs() {
  local pid
  for pid in "$@"; do
    if process_runs "$pid" /usr/sbin/fbguard || process_runs "$pid" /usr/sbin/firebird; then return 0; fi
  done
  return 1
}

# Waits up to $1 tenths of a second for the processes to end.
wait_ended() {
  local tenths=$1; shift
  for _ in $(seq "$tenths"); do any_runs "$@" || return 0; sleep 0.1; done
  ! any_runs "$@"
}

# Stops the guard this run started, and with it its server: on SIGTERM the guard ends the server
# and removes the pid file. Waits, with a bound, until both have ended and the port is closed;
# what still runs after that is killed, the guard first (it would restart its server).
stop_test_server() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
  if [ -n "$fb_pid_file" ]; then
    local guards=() server=()
    mapfile -t guards < <(test_server_guards)
    mapfile -t server < <(test_server_process)
    # A guard that is gone (a test killed it) leaves its server to be stopped directly.
    if [ ${#guards[@]} -gt 0 ]; then
      "${sudo[@]}" kill -TERM "${guards[@]}" 2>/dev/null || true
    elif [ ${#server[@]} -gt 0 ]; then
      "${sudo[@]}" kill -TERM "${server[@]}" 2>/dev/null || true
    fi
    if ! wait_ended 150 "${guards[@]}" "${server[@]}"; then
      echo "test-server: the server did not stop within 15 s: killing it" >&2
      "${sudo[@]}" kill -KILL "${guards[@]}" 2>/dev/null || true
      "${sudo[@]}" kill -KILL "${server[@]}" 2>/dev/null || true
      wait_ended 50 "${guards[@]}" "${server[@]}" ||
        echo "test-server: the Firebird server this run started still runs" >&2
    fi
    for _ in $(seq 50); do server_listening || break; sleep 0.2; done
    server_listening && echo "test-server: port 3050 still open after the server stopped" >&2
    fb_pid_file=""
    unset CASEFOLIO_TEST_SERVER_PID_FILE
  fi
  [ -n "$fb_test_dir" ] && "${sudo[@]}" rm -rf "$fb_test_dir"
  fb_test_dir=""
  return 0
}
