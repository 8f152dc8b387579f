#!/usr/bin/env bash
# Upgrades the runtime's npm package in place (TARNWICK_NPM_PACKAGE names
# another package spec), then restarts its gateway. Prints a line at least
# every 15 seconds while npm works, so a remote caller never sees a silent
# connection.
set -u

step="[upgrade_tarnwick]"
package="${TARNWICK_NPM_PACKAGE:-tarnwick@latest}"
if [ -z "${HOME:-}" ]; then
  echo "$step error: HOME is not set" >&2
  exit 1
fi
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:$HOME/.npm-global/bin:$HOME/.local/bin"
export PATH
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false NPM_CONFIG_AUDIT=false

run_with_heartbeat() {
  local label="$1" pid started=$SECONDS next=15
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
}

if ! command -v npm >/dev/null 2>&1; then
  echo "$step error: npm was not found" >&2
  exit 1
fi
if ! command -v tarnwick >/dev/null 2>&1; then
  echo "$step error: tarnwick is not installed" >&2
  exit 1
fi
# Upgrade where the runtime already lives.
tool="$(command -v tarnwick)"
prefix="$(cd "$(dirname "$tool")/.." && pwd)"
if [ -d "$prefix/lib/node_modules" ]; then
  export NPM_CONFIG_PREFIX="$prefix"
fi

echo "$step Upgrading $package with npm"
if ! run_with_heartbeat "npm install" npm install -g --no-audit --no-fund --loglevel=warn "$package"; then
  echo "$step error: npm install -g $package failed" >&2
  exit 1
fi
hash -r
version="$(tarnwick --version </dev/null 2>&1 | head -n 1)"
echo "$step Installed tarnwick ${version:-(version unknown)}"

echo "$step Restarting the gateway"
run_with_heartbeat "gateway restart" tarnwick gateway restart >/dev/null 2>&1 \
  || run_with_heartbeat "gateway start" tarnwick gateway start >/dev/null 2>&1 \
  || echo "$step note: the gateway did not restart; start it from the app"
echo "$step Tarnwick upgrade completed"
exit 0
