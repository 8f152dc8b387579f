#!/usr/bin/env bash
# Step "Dependency installation": Node.js and npm, through Homebrew when they
# are missing or too old. Never asks anything.
set -u

step="[02_install_deps]"
min_node_major=18
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:${HOME:-/nonexistent}/.npm-global/bin:${HOME:-/nonexistent}/.local/bin"
export PATH

# Runs a command and says every 15 seconds that it is still busy, so that a
# quiet download is not taken for a hang.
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

if ! brew="$(command -v brew 2>/dev/null)" || [ -z "$brew" ]; then
  echo "$step error: Homebrew was not found; install Homebrew (https://brew.sh) or Node.js $min_node_major+ with npm, then run the installer again" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "$step error: Homebrew does not run as root; run the installer from your own account" >&2
  exit 1
fi

export HOMEBREW_NO_AUTO_UPDATE=1 HOMEBREW_NO_ENV_HINTS=1 HOMEBREW_NO_INSTALL_CLEANUP=1 NONINTERACTIVE=1
if command -v node >/dev/null 2>&1; then
  echo "$step Node.js $(node --version 2>/dev/null) is older than $min_node_major or npm is missing; installing node with Homebrew"
  action=upgrade
else
  echo "$step Node.js and npm are missing; installing node with Homebrew"
  action=install
fi
if [ "$action" = upgrade ] && "$brew" list --formula node >/dev/null 2>&1; then
  run_with_heartbeat "brew upgrade node" "$brew" upgrade node
else
  run_with_heartbeat "brew install node" "$brew" install node
fi
status=$?
if [ "$status" -ne 0 ]; then
  echo "$step error: Homebrew failed with exit status $status" >&2
  exit 1
fi

hash -r
if ! node_ready; then
  echo "$step error: Node.js $min_node_major+ and npm are still not available after the installation" >&2
  exit 1
fi
echo "$step Node.js $(node --version) and npm $(npm --version 2>/dev/null) installed successfully"
exit 0
