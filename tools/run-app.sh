#!/usr/bin/env bash
# Builds Tarnwick Studio and opens it; without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-deps.sh build
bash tools/build.sh -DSTUDIO_TESTS=OFF
if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/tarnwick-studio
fi
echo "No display: running under Xvfb (take a picture with: import -window root shot.png)" >&2
exec xvfb-run -a -s "-screen 0 1280x800x24" build/bin/tarnwick-studio
