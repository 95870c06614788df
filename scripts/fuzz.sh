#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each for
# a bounded time ($FUZZ_SECONDS, 30 by default) from a scratch copy of its committed corpus, so
# that the run never changes the repository. A crash, a hang or runaway memory fails the script;
# the input that did it is kept in the build directory's artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
"$root/scripts/deps.sh" --test

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/artifacts"

# A point is 8 bytes; a few points per input keep the key table's runs short.
declare -A max_len=([profile_file_fuzzer]=4096 [key_layout_fuzzer]=64)

for target in profile_file_fuzzer key_layout_fuzzer; do
  corpus="$scratch/$target"
  cp -r "$root/fuzz/corpus/$target" "$corpus"
  log="$build/$target.log"
  if ! "$build/$target" "$corpus" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -rss_limit_mb=1024 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target failed; its input is in $build/artifacts/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
  echo "$target: $runs runs, $rate per second, peak $peak MB"
done
