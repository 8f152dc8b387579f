#!/usr/bin/env bash
# Step "Installation preparation": finds out whether the Tarnwick runtime is
# already on this machine. When it is, the marker line below tells the
# installer to skip the remaining steps.
set -u

step="[init]"
if [ -z "${HOME:-}" ]; then
  echo "$step error: HOME is not set" >&2
  exit 1
fi
# Started from a desktop, the search path may lack the usual install places.
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:$HOME/.npm-global/bin:$HOME/.local/bin"
export PATH

# The runtime's command on the search path, in npm's global folder or in one
# of the usual places.
find_tarnwick() {
  local found prefix dir
  if found="$(command -v tarnwick 2>/dev/null)" && [ -n "$found" ]; then
    printf '%s\n' "$found"
    return 0
  fi
  if command -v npm >/dev/null 2>&1 && prefix="$(npm prefix -g 2>/dev/null)" && [ -x "$prefix/bin/tarnwick" ]; then
    printf '%s\n' "$prefix/bin/tarnwick"
    return 0
  fi
  for dir in "$HOME/.npm-global/bin" "$HOME/.local/bin" /opt/homebrew/bin /usr/local/bin /usr/bin; do
    if [ -x "$dir/tarnwick" ]; then
      printf '%s\n' "$dir/tarnwick"
      return 0
    fi
  done
  return 1
}

echo "$step Preparing the Tarnwick installation on $(uname -s) $(uname -m)"
echo "$step Account: $(id -un 2>/dev/null || echo unknown), home folder: $HOME"

if tool="$(find_tarnwick)"; then
  version="$("$tool" --version </dev/null 2>/dev/null | head -n 1)"
  if [ -n "$version" ]; then
    echo "$step Found tarnwick $version at $tool"
    echo "TARNWICK_ALREADY_INSTALLED"
    exit 0
  fi
  echo "$step warning: $tool does not report a version; it will be installed again"
fi
echo "$step Tarnwick is not on this machine yet; the next steps install it"
exit 0
