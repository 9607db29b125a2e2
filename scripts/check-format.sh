#!/usr/bin/env bash
# Checks that every C++ source of the tree is laid out as .clang-format says. Run by
# scripts/test.sh; `scripts/check-format.sh --fix` lays the files out in place.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$format" ]]; then
  echo "check-format: clang-format is missing (scripts/setup.sh installs it)"
  exit 1
fi

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$format" -i
  exit 0
fi

if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 "$format" --dry-run -Werror 2>/tmp/check-format.$$; then
  grep -m 20 'error:' /tmp/check-format.$$ || true
  rm -f /tmp/check-format.$$
  echo "check-format: the files above differ from .clang-format; scripts/check-format.sh --fix lays them out"
  exit 1
fi
rm -f /tmp/check-format.$$
echo "check-format: every source follows .clang-format"
