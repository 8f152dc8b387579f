#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time, 30 s unless
# FUZZ_SECONDS says otherwise. Fails on the first crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
out=build/fuzz
# clang 19: older clangs cannot use std::expected from libstdc++ 12.
cmake -S fuzz -B "$out" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-19}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$(nproc)"
mkdir -p "$out/artifacts"
for target in json5_fuzz output_json_fuzz; do
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds} s"
  if ! "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$target-" "$corpus" "fuzz/corpus/$target" >"$out/$target.log" 2>&1; then
    tail -n 60 "$out/$target.log" >&2
    echo "$target failed; the input is in $out/artifacts/" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|Done)' "$out/$target.log" || true
done
