#!/usr/bin/env bash
# Plays the staged sample headless under valgrind's memcheck, as ./play.sh
# plays it (same input, a fresh documents folder), with the suppressions of
# scripts/valgrind.supp, and prints the engine's console and valgrind's
# report (also kept in build/release/valgrind-sample.log). Exits with the
# engine's code, or 99 when valgrind found errors.
#   scripts/valgrind_sample.sh [frames]
# Needs the release flavour: engine_build release --target GameEngine sample_stage
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
release="$top/build/release"
log="$release/valgrind-sample.log"
wrapper=$(mktemp)
docs=$(mktemp -d)
trap 'rm -rf "$wrapper" "$docs"' EXIT
cat > "$wrapper" <<WRAP
#!/bin/sh
exec valgrind --error-exitcode=99 --track-origins=yes --num-callers=30 \
  --suppressions="$top/scripts/valgrind.supp" --log-file="$log" \
  "$release/Engine/GameEngine/app/engine/GameEngine" "\$@"
WRAP
chmod +x "$wrapper"
export XDG_RUNTIME_DIR="$release/run/valgrind"
scripts/launch_sample.sh "$wrapper" "$release/sample" "$docs" "${1:-3000}" "$top/Sample/headless_input.txt"
code=$?
cat "$log"
exit $code
