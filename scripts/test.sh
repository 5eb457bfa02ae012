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
# Each stage's time, printed at the end (a stage begins where the one
# before ended).
stage_name=""
stage_start=$SECONDS
stage_times=()
stage() { # name
  if [ -n "$stage_name" ]; then
    stage_times+=("$stage_name: $((SECONDS - stage_start)) s")
  fi
  stage_name=$1
  stage_start=$SECONDS
  [ -z "$1" ] || echo "== $1"
}
# Runs one flavour's tests (extra arguments go to ctest) and adds up its
# summary: "NN% tests passed, F tests failed out of T".
run_ctest() {
  local flavour=$1
  shift
  stage "$flavour tests"
  local log="build/$flavour/ctest.log"
  if ! ctest --test-dir "build/$flavour" --output-on-failure -j"$(nproc)" --timeout 300 "$@" \
      | tee "$log"; then
    status=1
  fi
  local summary f t
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    status=1
    return
  fi
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + t - f))
  failed=$((failed + f))
}

for flavour in release asan; do
  stage "$flavour build"
  scripts/build.sh "$flavour"
  run_ctest "$flavour"
done

# The Debian package, unpacked as a user gets it, its files checked and its
# programs run.
stage "package"
if scripts/check_package.sh > build/release/package.log 2>&1; then
  grep -E '^(tavisto_|package:|✔)' build/release/package.log || true
  passed=$((passed + 1))
else
  tail -n 40 build/release/package.log
  failed=$((failed + 1))
fi

# ctest gives each window test a process of its own; they must also pass
# all in one process, in any order (the seed is printed for a re-run).
stage "window tests in one process, shuffled"
if build/release/tests/app_gui_tests --gtest_shuffle --gtest_random_seed=0 \
    > build/release/gui_shuffled.log 2>&1; then
  grep -E '^Note: Randomizing|PASSED' build/release/gui_shuffled.log || true
  passed=$((passed + 1))
else
  grep -E '^Note: Randomizing|FAILED|Failure' -A4 build/release/gui_shuffled.log | head -n 60
  failed=$((failed + 1))
fi

# The threaded code runs its tests again under ThreadSanitizer: the task
# layer, the converter's parallel devices and its output folder, the
# preview's playback object, and in the window the hand-off to the viewer
# and the converter's run. Any report fails its test; scripts/tsan.supp
# says what is not ours to report.
stage "tsan build"
scripts/build.sh tsan tsk_tests converter_tests preview_tests app_gui_tests tavisto-convert velmark
suites=$(for t in tsk_tests converter_tests preview_tests; do
           build/tsan/tests/$t --gtest_list_tests | grep -v '^ ' | sed 's/\.$//'
         done | sort -u | paste -sd'|')
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  run_ctest tsan -R "^($suites|Viewer|Generate)\\."

# Every reader of outside files takes arbitrary bytes for a bounded time,
# from seeds of small valid files; any crash or sanitizer report fails the
# run. The decoder gets the longest turn.
fuzz_seconds=${TAVISTO_FUZZ_SECONDS:-60}
reader_seconds=${TAVISTO_READER_FUZZ_SECONDS:-30}
readers=(gif yuv device project manifest animation webp lottie probe apng)
stage "fuzz build"
# Only the fuzz targets and their seed makers: the rest of the tree is
# built and tested above.
scripts/build.sh fuzz vid_fuzz vid_fuzz_seeds reader_fuzz_seeds "${readers[@]/%/_fuzz}"
rm -rf build/fuzz/seeds && mkdir -p build/fuzz/seeds/vid
build/fuzz/fuzz/vid_fuzz_seeds build/fuzz/seeds/vid
build/fuzz/fuzz/reader_fuzz_seeds build/fuzz/seeds
fuzz() { # target seconds: runs it, leaving its exit code in build/fuzz/<target>.rc
  local target=$1 seconds=$2 log="build/fuzz/$1.log"
  mkdir -p "build/fuzz/corpus/$target"
  local rc=0
  build/fuzz/fuzz/"${target}"_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/$target-" "build/fuzz/corpus/$target" \
      "build/fuzz/seeds/$target" > "$log" 2>&1 || rc=$?
  echo "$rc" > "build/fuzz/$target.rc"
}
# A fuzz target keeps one core busy: as many run side by side as there
# are cores, the decoder (the longest turn) first.
stage "fuzzing vid for ${fuzz_seconds}s, each other reader for ${reader_seconds}s"
targets=(vid "${readers[@]}")
rm -f build/fuzz/*.rc
# Counted by their own process ids: the virtual display is a background
# job of this shell too.
fuzzing=()
still_fuzzing() {
  local n=0 pid
  for pid in "${fuzzing[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then n=$((n + 1)); fi
  done
  echo "$n"
}
for target in "${targets[@]}"; do
  while [ "$(still_fuzzing)" -ge "$(nproc)" ]; do
    sleep 1
  done
  seconds=$reader_seconds
  [ "$target" != vid ] || seconds=$fuzz_seconds
  fuzz "$target" "$seconds" &
  fuzzing+=("$!")
done
for pid in "${fuzzing[@]}"; do
  wait "$pid" || true
done
for target in "${targets[@]}"; do
  log="build/fuzz/$target.log"
  echo "-- $target"
  if [ "$(cat "build/fuzz/$target.rc" 2>/dev/null)" = 0 ]; then
    grep -E '^(Done|stat::(number_of_executed_units|new_units_added))' "$log" || true
    passed=$((passed + 1))
  else
    tail -n 60 "$log"
    echo "the $target fuzz target failed; the input is in build/fuzz/ ($target-crash-*, -leak-*, -timeout-*)"
    failed=$((failed + 1))
  fi
done
stage ""

echo "stage times:"
printf '  %s\n' "${stage_times[@]}"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit "$status"
