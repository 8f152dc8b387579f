#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test
# (labels unit, sshd, window, ui; the sshd tests get a throwaway sshd on
# 127.0.0.1:22022, stopped again however the run ends; the window tests get an
# Xvfb display, the ui tests Debian's chromium), then runs each fuzz target
# for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-deps.sh test
bash tools/build.sh -DSTUDIO_TESTS=ON
trap 'bash tests/harness/sshd.sh stop' EXIT
bash tests/harness/sshd.sh start
# A throwaway Secret Service (private D-Bus session, gnome-keyring) for the
# credential-store and window tests.
bash tests/harness/keyring-session.sh xvfb-run -a -s "-screen 0 1280x800x24" \
  ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
bash tools/fuzz.sh
