#!/usr/bin/env bash
# Step "Tarnwick core installation": the runtime's npm package, installed
# globally. TARNWICK_NPM_PACKAGE names another package spec (a version, a
# tarball); an account that may not write npm's global folder gets
# ~/.npm-global instead.
set -u

step="[03_install_tarnwick]"
package="${TARNWICK_NPM_PACKAGE:-tarnwick}"
if [ -z "${HOME:-}" ]; then
  echo "$step error: HOME is not set" >&2
  exit 1
fi
original_path="${PATH:-}"
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:$HOME/.npm-global/bin:$HOME/.local/bin"
export PATH
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false NPM_CONFIG_AUDIT=false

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

if ! command -v npm >/dev/null 2>&1; then
  echo "$step error: npm was not found; the dependency step should have installed it" >&2
  exit 1
fi

prefix="$(npm prefix -g 2>/dev/null)"
if [ -z "$prefix" ]; then
  echo "$step error: npm does not name its global folder" >&2
  exit 1
fi
writable() {
  if [ -d "$1/lib/node_modules" ]; then [ -w "$1/lib/node_modules" ] && { [ -w "$1/bin" ] || [ ! -e "$1/bin" ]; }
  elif [ -d "$1" ]; then [ -w "$1" ]
  else return 1
  fi
}
if [ "$(id -u)" -ne 0 ] && ! writable "$prefix"; then
  prefix="$HOME/.npm-global"
  mkdir -p "$prefix"
  export NPM_CONFIG_PREFIX="$prefix"
  echo "$step npm's global folder is not writable for $(id -un); installing into $prefix"
fi

echo "$step Installing $package with npm into $prefix"
if ! run_with_heartbeat "npm install" npm install -g --no-audit --no-fund --loglevel=warn "$package"; then
  echo "$step error: npm install -g $package failed" >&2
  exit 1
fi
hash -r

tool="$prefix/bin/tarnwick"
if [ ! -x "$tool" ]; then
  echo "$step error: the package did not provide $tool" >&2
  exit 1
fi
if ! version="$("$tool" --version </dev/null 2>&1 | head -n 1)" || [ -z "$version" ]; then
  echo "$step error: $tool --version did not answer" >&2
  exit 1
fi
echo "$step Installed tarnwick $version at $tool"
case ":$original_path:" in
  *":$prefix/bin:"*) ;;
  *) echo "$step note: add $prefix/bin to PATH to run tarnwick from a terminal" ;;
esac
echo "$step Tarnwick core installation completed"
exit 0
