#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer flavour, checks that the fuzz
# flavour still compiles and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
engine_install_deps
engine_build test
engine_check_fuzz_flavour
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
ctest --test-dir build/test --output-on-failure --timeout 600 -j "$(nproc)"
