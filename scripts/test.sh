#!/usr/bin/env bash
# Builds everything and runs every test. With CI=true it also runs the sanitizer build
# and each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" --timeout 300
}

run_preset default

if [[ "${CI:-}" == "true" ]]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_preset asan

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
