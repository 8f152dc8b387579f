#!/usr/bin/env bash
# Installs the Weixin channel plugin through the runtime's own tool, updates it
# when it is already there, enables it and restarts the gateway so that it is
# loaded. Never asks anything: standard input is closed for every call.
set -u

step="[install_weixin_channel]"
plugin="tarnwick-weixin"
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
  if command -v npm >/dev/null 2>&1 && prefix="$(npm prefix -g 2>/dev/null </dev/null)" && [ -x "$prefix/bin/tarnwick" ]; then
    printf '%s\n' "$prefix/bin/tarnwick"
    return 0
  fi
  for dir in "$HOME/.npm-global/bin" "$HOME/.local/bin" /usr/local/bin /usr/bin; do
    if [ -x "$dir/tarnwick" ]; then
      printf '%s\n' "$dir/tarnwick"
      return 0
    fi
  done
  return 1
}

if ! tool="$(find_tarnwick)"; then
  echo "$step error: the tarnwick command was not found; install Tarnwick first" >&2
  exit 1
fi
echo "$step using $tool"

echo "$step installing plugin $plugin"
if ! output="$("$tool" plugins install "$plugin" </dev/null 2>&1)"; then
  lowered="$(printf '%s' "$output" | tr '[:upper:]' '[:lower:]')"
  case "$lowered" in
    *"already exists"* | *"already installed"* | *"is already present"*)
      echo "$step plugin $plugin is already installed; updating it"
      if ! update_output="$("$tool" plugins update "$plugin" </dev/null 2>&1)"; then
        # An update that fails keeps the installed version, which still works.
        echo "$step warning: update of $plugin failed: $update_output" >&2
      fi
      ;;
    *)
      echo "$step error: installing $plugin failed: $output" >&2
      exit 1
      ;;
  esac
fi

echo "$step enabling plugin $plugin"
if ! output="$("$tool" plugins enable "$plugin" </dev/null 2>&1)"; then
  echo "$step error: enabling $plugin failed: $output" >&2
  exit 1
fi

echo "$step restarting the gateway"
if ! "$tool" gateway restart </dev/null >/dev/null 2>&1; then
  if ! output="$("$tool" gateway start </dev/null 2>&1)"; then
    echo "$step error: the gateway did not restart: $output" >&2
    exit 1
  fi
fi
echo "$step plugin $plugin is installed and enabled"
exit 0
