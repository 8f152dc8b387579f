#!/usr/bin/env bash
# Step "Environment check": the system, the free space, the package manager
# and the rights the next steps rely on. Changes nothing.
set -u

step="[01_check_env]"
PATH="${PATH:-/usr/bin:/bin}:/usr/local/bin:/usr/bin:/bin:${HOME:-/nonexistent}/.npm-global/bin:${HOME:-/nonexistent}/.local/bin"
export PATH

system="$(uname -s)"
if [ "$system" != "Linux" ]; then
  echo "$step error: this installer is for Linux, but the system is $system" >&2
  exit 1
fi
distribution="unknown distribution"
if [ -r /etc/os-release ]; then
  # shellcheck source=/dev/null
  distribution="$(. /etc/os-release && printf '%s' "${PRETTY_NAME:-${NAME:-unknown distribution}}")"
fi
echo "$step System: $distribution, kernel $(uname -r), $(uname -m)"

case "$(uname -m)" in
  x86_64 | amd64 | aarch64 | arm64) ;;
  *) echo "$step warning: the processor type $(uname -m) may not be supported by Node.js" ;;
esac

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

manager=""
for candidate in apt-get dnf yum pacman apk zypper; do
  if command -v "$candidate" >/dev/null 2>&1; then
    manager="$candidate"
    break
  fi
done
if [ -n "$manager" ]; then
  echo "$step Package manager: $manager"
else
  echo "$step No known package manager found; Node.js and npm must already be present"
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "$step Running as root"
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  echo "$step Administrator rights are available through sudo"
else
  echo "$step No administrator rights: Node.js and npm must already be present"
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
