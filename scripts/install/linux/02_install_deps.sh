#!/usr/bin/env bash
# Step "Dependency installation": Node.js and npm, through the system's
# package manager when they are missing or too old. Never asks anything: as
# root directly, otherwise through `sudo -n`.
set -u

step="[02_install_deps]"
min_node_major=18
PATH="${PATH:-/usr/bin:/bin}:/usr/local/bin:/usr/bin:/bin:${HOME:-/nonexistent}/.npm-global/bin:${HOME:-/nonexistent}/.local/bin"
export PATH

# Runs a command and says every 15 seconds that it is still busy, so that a
# quiet package download is not taken for a hang.
run_with_heartbeat() {
  local label="$1" pid started=$SECONDS next=15 status
  shift
  "$@" </dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
    if [ $((SECONDS - started)) -ge "$next" ]; then
      echo "$step $label is still running ($((SECONDS - started))s elapsed)"
      next=$((next + 15))
    fi
  done
  wait "$pid"
  status=$?
  return "$status"
}

node_major() {
  local version
  version="$(node --version 2>/dev/null)" || return 1
  version="${version#v}"
  printf '%s\n' "${version%%.*}"
}

node_ready() {
  local major
  command -v node >/dev/null 2>&1 || return 1
  command -v npm >/dev/null 2>&1 || return 1
  major="$(node_major)" || return 1
  case "$major" in '' | *[!0-9]*) return 1 ;; esac
  [ "$major" -ge "$min_node_major" ]
}

if node_ready; then
  echo "$step Node.js $(node --version) and npm $(npm --version 2>/dev/null) are present; nothing to install"
  exit 0
fi

if command -v node >/dev/null 2>&1; then
  echo "$step Node.js $(node --version 2>/dev/null) is older than $min_node_major or npm is missing; installing"
else
  echo "$step Node.js and npm are missing; installing them"
fi

use_sudo=0
if [ "$(id -u)" -eq 0 ]; then
  use_sudo=0
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  use_sudo=1
else
  echo "$step error: installing Node.js needs root or sudo without a password; install Node.js $min_node_major+ and npm, then run the installer again" >&2
  exit 1
fi

# Called through run_with_heartbeat.
# shellcheck disable=SC2317
as_root() {
  if [ "$use_sudo" -eq 1 ]; then sudo -n "$@"; else "$@"; fi
}

status=0
if command -v apt-get >/dev/null 2>&1; then
  apt_options=(-y -q -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
  run_with_heartbeat "apt-get update" as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update &&
    run_with_heartbeat "apt-get install" as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" \
      install --no-install-recommends nodejs npm
  status=$?
elif command -v dnf >/dev/null 2>&1; then
  run_with_heartbeat "dnf install" as_root dnf install -y nodejs npm
  status=$?
elif command -v yum >/dev/null 2>&1; then
  run_with_heartbeat "yum install" as_root yum install -y nodejs npm
  status=$?
elif command -v pacman >/dev/null 2>&1; then
  run_with_heartbeat "pacman" as_root pacman -Sy --noconfirm --needed nodejs npm
  status=$?
elif command -v apk >/dev/null 2>&1; then
  run_with_heartbeat "apk add" as_root apk add --no-cache nodejs npm
  status=$?
elif command -v zypper >/dev/null 2>&1; then
  run_with_heartbeat "zypper install" as_root zypper --non-interactive install nodejs npm
  status=$?
else
  echo "$step error: no supported package manager (apt-get, dnf, yum, pacman, apk, zypper) was found; install Node.js $min_node_major+ and npm by hand" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "$step error: the package manager failed with exit status $status" >&2
  exit 1
fi

hash -r
if ! node_ready; then
  echo "$step error: Node.js $min_node_major+ and npm are still not available after the installation" >&2
  exit 1
fi
echo "$step Node.js $(node --version) and npm $(npm --version 2>/dev/null) installed successfully"
exit 0
