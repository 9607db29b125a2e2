#!/usr/bin/env bash
# Builds everything and runs every test. With CI=true it also runs the sanitizer builds
# (ASan + UBSan on every test, ThreadSanitizer on the test binaries declared with TSAN) and each
# fuzz target for a bounded time, and the X11 tests must run (no Xvfb fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-layers.sh  # every include keeps to its layer

# With CI=true the test binaries declared with TSAN (mervane_add_test in CMake) run under
# ThreadSanitizer too: the build target tsan_tests builds them, and their tests carry the label
# "tsan". The programs a binary starts (the agent, its peers, the updater) are built under
# ThreadSanitizer with it, and their reports count as the binary's: each process writes them
# below build/tsan/reports. The acceptance suite is among them: the tsan tests take about 70 s
# on 16 cores and their ThreadSanitizer build from scratch about 90 s more.

bash scripts/setup.sh
bash scripts/check-format.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" --timeout 300
}

if [[ "${CI:-}" == "true" ]] && ! command -v Xvfb >/dev/null; then
  echo "test: Xvfb is missing, and CI=true needs the X11 tests (scripts/setup.sh installs it)"
  exit 1
fi

run_preset default

if [[ "${CI:-}" == "true" ]]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_preset asan

  echo "== tsan: configure and build"
  tsan_started=$SECONDS
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs" --target tsan_tests
  echo "== tsan: tests labelled tsan"
  reports=$PWD/build/tsan/reports
  rm -rf "$reports" && mkdir -p "$reports"
  started=$SECONDS
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan \
    ctest --preset tsan -j "$jobs" --timeout 300 --no-tests=error -L '^tsan$'
  echo "== tsan: tests took $((SECONDS - started)) s"
  # A program the tests start (the agent) reports into its own file; its test may still pass.
  if compgen -G "$reports/tsan.*" >/dev/null; then
    cat "$reports"/tsan.*
    echo "tsan: a program the tests started reported the above"
    exit 1
  fi
  echo "== tsan: build and tests took $((SECONDS - tsan_started)) s"

  echo "== fuzz: build"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzzers
  seconds=${FUZZ_SECONDS:-60}
  shopt -s nullglob
  for fuzzer in build/fuzz/bin/fuzz_*; do
    [[ -x "$fuzzer" ]] || continue
    name=$(basename "$fuzzer")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    while IFS= read -r dir; do seeds+=("$dir"); done < <(find . -path ./build -prune -o \( -type d -o -type l \) -path "*/fuzz/$name" -print)
    echo "== fuzz: $name for ${seconds}s"
    log="build/fuzz/$name.log"
    if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "fuzz: $name found a fault"
      exit 1
    fi
    tail -n 12 "$log"
  done
fi
echo "== all tests passed"
