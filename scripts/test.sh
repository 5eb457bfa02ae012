#!/usr/bin/env bash
# Runs every test: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/deps.sh

# The window tests need a display: without one, run a virtual one.
if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  start_xvfb
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

passed=0
failed=0
status=0
for flavour in release asan; do
  echo "== $flavour build"
  scripts/build.sh "$flavour"
  echo "== $flavour tests"
  log="build/$flavour/ctest.log"
  if ! ctest --test-dir "build/$flavour" --output-on-failure -j"$(nproc)" --timeout 300 | tee "$log"; then
    status=1
  fi
  # ctest's summary: "NN% tests passed, F tests failed out of T"
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    status=1
    continue
  fi
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + t - f))
  failed=$((failed + f))
done

# The decoder plays arbitrary bytes for a bounded time; any crash or
# sanitizer report fails the run.
fuzz_seconds=${TAVISTO_FUZZ_SECONDS:-60}
echo "== fuzz build"
scripts/build.sh fuzz
echo "== fuzzing the decoder for ${fuzz_seconds}s"
rm -rf build/fuzz/seeds && mkdir -p build/fuzz/seeds build/fuzz/corpus
build/fuzz/fuzz/vid_fuzz_seeds build/fuzz/seeds
if build/fuzz/fuzz/vid_fuzz -max_total_time="$fuzz_seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/ build/fuzz/corpus build/fuzz/seeds \
    > build/fuzz/fuzz.log 2>&1; then
  grep -E '^(Done|stat::(number_of_executed_units|new_units_added))' build/fuzz/fuzz.log || true
  passed=$((passed + 1))
else
  tail -n 60 build/fuzz/fuzz.log
  echo "the decoder fuzz target failed; the input is in build/fuzz/ (crash-*, leak-*, timeout-*)"
  failed=$((failed + 1))
fi

echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit "$status"
