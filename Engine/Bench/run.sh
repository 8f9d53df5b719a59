#!/usr/bin/env bash
# Builds the release flavour and runs every benchmark program (or those named).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/common.sh
engine_install_deps
engine_build release
for b in build/release/bench/*; do
  name=$(basename "$b")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name"
  "$b" --benchmark_counters_tabular=true
done
