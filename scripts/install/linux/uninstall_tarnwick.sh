#!/usr/bin/env bash
# Removes the runtime: stops and removes its gateway service, uninstalls its
# npm package and deletes its state folder ~/.tarnwick. Touches nothing else.
set -u

step="[uninstall_tarnwick]"
if [ -z "${HOME:-}" ]; then
  echo "$step error: HOME is not set" >&2
  exit 1
fi
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:$HOME/.npm-global/bin:$HOME/.local/bin"
export PATH
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false NPM_CONFIG_AUDIT=false

status=0
if command -v tarnwick >/dev/null 2>&1; then
  tool="$(command -v tarnwick)"
  echo "$step Stopping the gateway service"
  tarnwick gateway stop </dev/null >/dev/null 2>&1 || true
  tarnwick gateway uninstall </dev/null >/dev/null 2>&1 || true
  if command -v npm >/dev/null 2>&1; then
    prefix="$(cd "$(dirname "$tool")/.." && pwd)"
    echo "$step Removing the tarnwick package from $prefix"
    if ! NPM_CONFIG_PREFIX="$prefix" npm uninstall -g --loglevel=warn tarnwick </dev/null; then
      echo "$step error: npm uninstall -g tarnwick failed" >&2
      status=1
    fi
  else
    echo "$step error: npm was not found; $tool stays" >&2
    status=1
  fi
else
  echo "$step tarnwick is not installed"
fi

state="$HOME/.tarnwick"
if [ -L "$state" ]; then
  rm -f "$state"
  echo "$step Removed the link $state"
elif [ -e "$state" ]; then
  if rm -rf "$state"; then
    echo "$step Removed $state"
  else
    echo "$step error: could not remove $state" >&2
    status=1
  fi
fi
[ "$status" -eq 0 ] && echo "$step Tarnwick uninstall completed"
exit "$status"
