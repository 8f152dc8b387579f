#!/usr/bin/env bash
# Step "Status verification": the installed runtime answers, and node and npm
# are there to run it.
set -u

step="[04_verify_status]"
if [ -z "${HOME:-}" ]; then
  echo "$step error: HOME is not set" >&2
  exit 1
fi
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:$HOME/.npm-global/bin:$HOME/.local/bin"
export PATH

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

if ! tool="$(find_tarnwick)"; then
  echo "$step error: the tarnwick command was not found after the installation" >&2
  exit 1
fi
if ! version="$("$tool" --version </dev/null 2>&1)"; then
  echo "$step error: $tool --version failed: $version" >&2
  exit 1
fi
echo "$step tarnwick $(printf '%s' "$version" | head -n 1) at $tool"
if ! node_version="$(node --version 2>/dev/null)"; then
  echo "$step error: node, which runs tarnwick, was not found" >&2
  exit 1
fi
echo "$step Node.js $node_version, npm $(npm --version 2>/dev/null || echo 'not found')"
echo "$step Status verification done"
exit 0
