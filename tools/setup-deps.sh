#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs.
#   tools/setup-deps.sh build   what building and opening the app needs
#   tools/setup-deps.sh test    that, plus what the tests need
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libssh-dev
  libsecret-1-dev libcurl4-openssl-dev libssl-dev
  xvfb xauth
  # the interface's card, menu and skill icons are emoji
  fonts-noto-color-emoji
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  x11-utils imagemagick
  chromium fonts-noto-cjk
  gnome-keyring dbus-daemon dbus-bin libsecret-tools
  openssh-server openssh-client expect
  # test servers and crafted fixtures
  python3
  shellcheck
  clang-19 libclang-rt-19-dev
)

packages=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi

# The interface builds with Node.js 20 or newer and its npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "Node.js 20 and npm are needed to build the interface" >&2
  exit 1
fi
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' || {
  echo "Node.js 20 or newer is needed to build the interface (found $(node --version))" >&2
  exit 1
}
