#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test
# (labels unit, window; the window tests get an Xvfb display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-deps.sh test
bash tools/build.sh -DSTUDIO_TESTS=ON
xvfb-run -a -s "-screen 0 1280x800x24" \
  ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
