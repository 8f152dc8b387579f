#!/usr/bin/env bash
# Step "Environment check": the system, the free space, Homebrew and the
# account the next steps rely on. Changes nothing.
set -u

step="[01_check_env]"
PATH="${PATH:-/usr/bin:/bin}:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:${HOME:-/nonexistent}/.npm-global/bin:${HOME:-/nonexistent}/.local/bin"
export PATH

system="$(uname -s)"
if [ "$system" != "Darwin" ]; then
  echo "$step error: this installer is for macOS, but the system is $system" >&2
  exit 1
fi
echo "$step System: macOS $(sw_vers -productVersion 2>/dev/null || echo unknown), $(uname -m)"

# Free space where npm and the runtime keep their files.
free_kb="$(df -Pk "${HOME:-/}" 2>/dev/null | awk 'NR == 2 { print $4 }')"
if [ -n "$free_kb" ]; then
  free_mb=$((free_kb / 1024))
  echo "$step Free space in the home folder: ${free_mb} MB"
  if [ "$free_mb" -lt 200 ]; then
    echo "$step error: at least 200 MB of free space are needed" >&2
    exit 1
  elif [ "$free_mb" -lt 1024 ]; then
    echo "$step warning: less than 1 GB of free space is left"
  fi
fi

if command -v brew >/dev/null 2>&1; then
  echo "$step Homebrew at $(command -v brew)"
else
  echo "$step Homebrew was not found; Node.js and npm must already be present"
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "$step warning: running as root; Homebrew refuses to run as root"
fi

if command -v node >/dev/null 2>&1; then
  echo "$step Node.js $(node --version 2>/dev/null) at $(command -v node)"
else
  echo "$step Node.js is not installed yet"
fi
if command -v npm >/dev/null 2>&1; then
  echo "$step npm $(npm --version 2>/dev/null) at $(command -v npm)"
else
  echo "$step npm is not installed yet"
fi
echo "$step Environment check passed"
exit 0
