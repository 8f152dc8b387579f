#!/usr/bin/env bash
# A throwaway sshd on 127.0.0.1 for the `sshd` tests, and its test account.
#
#   tests/harness/sshd.sh start   creates the account (when missing), a fresh
#                                 password, key pair and host key, and starts sshd
#   tests/harness/sshd.sh stop    stops that sshd (by its pid) and removes its folder
#   tests/harness/sshd.sh another starts one more sshd for the same account, with
#                                 a host key of its own, from the folder and port
#                                 given in STUDIO_TEST_SSHD_DIR and STUDIO_TEST_SSHD_PORT
#                                 (both required); STUDIO_TEST_SSHD_HOST_KEY_TYPE
#                                 (ed25519, ecdsa, ecdsa-384, ecdsa-521, rsa,
#                                 blank-separated) picks its keys. Its owner
#                                 stops it by the pid in sshd.pid. The account and
#                                 the first sshd stay as they are.
#
# Tests read the account from "$STUDIO_TEST_SSHD_DIR/account.env" (default folder
# /tmp/studio-test-sshd). STUDIO_TEST_SSHD_USER names another test account, so
# that two runs (each in a network namespace of its own) do not share a home. The system's own sshd and its configuration are never
# touched. Creating the account needs root.
set -euo pipefail

dir="${STUDIO_TEST_SSHD_DIR:-/tmp/studio-test-sshd}"
port="${STUDIO_TEST_SSHD_PORT:-22022}"
user="${STUDIO_TEST_SSHD_USER:-studio-ssh-test}"

stop() {
  if [ -f "$dir/sshd.pid" ]; then
    pid="$(cat "$dir/sshd.pid")"
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
  fi
  rm -rf "$dir"
}

# sshd for the account from "$dir" on "$port", with new host keys of the
# types in $1 (ed25519, ecdsa, rsa; ecdsa-384 and ecdsa-521 for those curves)
# as its only ones; returns once it listens.
launch() {
  local type size host_keys=()
  for type in $1; do
    size=()
    case "$type" in ecdsa-*) size=(-b "${type#ecdsa-}") ;; esac
    ssh-keygen -q -t "${type%%-*}" "${size[@]}" -N '' -C studio-test-host -f "$dir/host_$type"
    host_keys+=("HostKey $dir/host_$type")
  done
  printf '%s\n' "Port $port" "ListenAddress 127.0.0.1" "${host_keys[@]}" \
    "PidFile $dir/sshd.pid" "UsePAM no" "PasswordAuthentication yes" \
    "KbdInteractiveAuthentication no" "PubkeyAuthentication yes" "PermitUserEnvironment yes" \
    "AllowUsers $user" "MaxStartups 100:30:200" "MaxSessions 100" > "$dir/sshd_config"
  /usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"

  # The pid file appears once sshd listens; a port taken by another program
  # makes sshd give up instead.
  for _ in $(seq 100); do
    if [ -s "$dir/sshd.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    sleep 0.05
  done
  echo "sshd did not start on 127.0.0.1:$port; its log:" >&2
  cat "$dir/sshd.log" >&2 || true
  exit 1
}

another() {
  if [ -z "${STUDIO_TEST_SSHD_DIR:-}" ] || [ -z "${STUDIO_TEST_SSHD_PORT:-}" ]; then
    echo "another: set STUDIO_TEST_SSHD_DIR and STUDIO_TEST_SSHD_PORT" >&2
    exit 2
  fi
  id "$user" >/dev/null
  mkdir -p "$dir" /run/sshd
  chmod 700 "$dir"
  launch "${STUDIO_TEST_SSHD_HOST_KEY_TYPE:-ed25519}"
}

start() {
  stop
  mkdir -p "$dir" /run/sshd
  chmod 700 "$dir"

  if ! id "$user" >/dev/null 2>&1; then
    useradd -m -s /bin/bash "$user"
  fi
  home="$(getent passwd "$user" | cut -d: -f6)"
  # Each run starts from a fresh home, so that nothing an earlier run left
  # there (fake tools, runtime files) changes this one.
  case "$home" in /home/"$user") ;; *) echo "unexpected home '$home' for $user" >&2; exit 1 ;; esac
  rm -rf "$home"
  cp -a /etc/skel "$home"
  chown -R "$user:$user" "$home"
  chmod 755 "$home"
  # A new random password each run: the account exists on the machine, and
  # only this sshd (loopback, this account only) accepts passwords for it.
  password="pw-$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  echo "$user:$password" | chpasswd

  # The account's client keys, one of each type and form a user may bring,
  # all authorized; one with a pass phrase and one the server does not know.
  ssh-keygen -q -t ed25519 -N '' -C studio-test-client -f "$dir/client_ed25519"
  ssh-keygen -q -t ecdsa -N '' -C studio-test-client -f "$dir/client_ecdsa"
  ssh-keygen -q -t rsa -N '' -C studio-test-client -f "$dir/client_rsa"
  ssh-keygen -q -t rsa -m PEM -N '' -C studio-test-client -f "$dir/client_rsa_pem"
  ssh-keygen -q -t rsa -m PKCS8 -N '' -C studio-test-client -f "$dir/client_rsa_pkcs8"
  ssh-keygen -q -t ed25519 -N 'a pass phrase' -C studio-test-client -f "$dir/client_passphrase"
  ssh-keygen -q -t ed25519 -N '' -C studio-test-client -f "$dir/client_unknown"
  cat "$dir"/client_{ed25519,ecdsa,rsa,rsa_pem,rsa_pkcs8,passphrase}.pub > "$dir/authorized_keys"

  # Fake tools in ~/bin and ~/.local/bin are found by plain exec commands
  # (through ~/.ssh/environment) and by login shells (through ~/.profile).
  install -d -m 700 -o "$user" -g "$user" "$home/.ssh"
  install -d -m 755 -o "$user" -g "$user" "$home/bin" "$home/.local" "$home/.local/bin"
  install -m 600 -o "$user" -g "$user" "$dir/authorized_keys" "$home/.ssh/authorized_keys"
  printf 'PATH=%s\n' "$home/bin:$home/.local/bin:/usr/local/bin:/usr/bin:/bin" > "$dir/environment"
  install -m 600 -o "$user" -g "$user" "$dir/environment" "$home/.ssh/environment"

  launch ed25519

  {
    printf 'STUDIO_SSHD_HOST=127.0.0.1\n'
    printf 'STUDIO_SSHD_PORT=%s\n' "$port"
    printf 'STUDIO_SSHD_USER=%s\n' "$user"
    printf 'STUDIO_SSHD_HOME=%s\n' "$home"
    printf 'STUDIO_SSHD_PASSWORD=%s\n' "$password"
    printf 'STUDIO_SSHD_KEY=%s\n' "$dir/client_ed25519"
    for key in ed25519 ecdsa rsa rsa_pem rsa_pkcs8 passphrase unknown; do
      printf 'STUDIO_SSHD_KEY_%s=%s\n' "${key^^}" "$dir/client_$key"
    done
    printf 'STUDIO_SSHD_HOST_KEY_PUB=%s\n' "$dir/host_ed25519.pub"
  } > "$dir/account.env"
  chmod 600 "$dir/account.env"
  echo "test sshd listening on 127.0.0.1:$port for $user (pid $(cat "$dir/sshd.pid"))"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  another) another ;;
  *) echo "usage: $0 start|stop|another" >&2; exit 2 ;;
esac
