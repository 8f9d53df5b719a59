#!/usr/bin/env bash
# Fails (and names the files) when a C++ file of the checkout is not laid out
# as .clang-format says. Format a change with: clang-format-14 -i <files>
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "clang-format-14 is missing (scripts/packages.txt lists it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- 'Engine/*.cpp' 'Engine/*.h' 'Engine/*.c' 'Sample/*.cpp' 'Sample/*.h' | grep -v '/corpus/')
# --dry-run -Werror reports "<file>:<line>:<col>: error: code should be
# clang-formatted" for each place that differs.
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 16 "$format" --style=file --dry-run -Werror 2>&1 || true)
mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$report" ] && [ ${#bad[@]} -eq 0 ]; then
  printf '%s\n' "$report" >&2
  exit 1
fi
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not formatted: %s\n' "${bad[@]}"
  echo "${#bad[@]} of ${#files[@]} files not formatted (clang-format-14 -i <files>)"
  exit 1
fi
echo "${#files[@]} files formatted"
