# Starts and stops the Firebird server that the multi-user tests use (sourced by test.sh).
# Exports CASEFOLIO_TEST_SERVER_PASSWORD_FILE (SYSDBA's password, mode 600) and
# CASEFOLIO_TEST_SERVER_FOLDER (a folder the server can create databases in). Needs root, or
# sudo, to start the server as its own user; without either the server tests are skipped.

fb_server_pid=""
fb_test_dir=""

server_listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

start_test_server() {
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then sudo=(sudo -n); else
      echo "test-server: not root and no sudo: server tests will be skipped" >&2; return 0; fi
  fi
  fb_test_dir=$(mktemp -d /tmp/casefolio-server-tests.XXXXXX)
  chmod 755 "$fb_test_dir"
  mkdir "$fb_test_dir/db"
  "${sudo[@]}" chown firebird:firebird "$fb_test_dir/db"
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
    if [ ${#sudo[@]} -eq 0 ]; then
      runuser -u firebird -- /usr/sbin/fbguard -daemon -forever
    else
      "${sudo[@]}" -u firebird /usr/sbin/fbguard -daemon -forever
    fi
    for _ in $(seq 50); do server_listening && break; sleep 0.2; done
    fb_server_pid=started
  fi
  if ! server_listening; then
    echo "test-server: the Firebird server did not start: server tests will be skipped" >&2; return 0
  fi
  export CASEFOLIO_TEST_SERVER_PASSWORD_FILE="$fb_test_dir/password"
  export CASEFOLIO_TEST_SERVER_FOLDER="$fb_test_dir/db"
  echo "test-server: Firebird server on 127.0.0.1:3050, databases in $fb_test_dir/db" >&2
}

stop_test_server() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
  if [ -n "$fb_server_pid" ]; then
    "${sudo[@]}" pkill -x fbguard 2>/dev/null || true
    "${sudo[@]}" pkill -x firebird 2>/dev/null || true
  fi
  [ -n "$fb_test_dir" ] && "${sudo[@]}" rm -rf "$fb_test_dir"
  return 0
}
