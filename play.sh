#!/usr/bin/env bash
# Installs what is missing, builds the release engine and the staged sample
# game, and plays it headless for a fixed number of frames, printing the
# engine's console (stderr). Preferences and settings live in the build
# tree (build/release/sample-user), so a second run reads the first run's.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
engine_install_deps
engine_build release --target GameEngine sample_stage
stage="$ENGINE_TOP/build/release/sample"
export XDG_DOCUMENTS_DIR="$ENGINE_TOP/build/release/sample-user"
export ENGINE_HEADLESS_FRAMES="${ENGINE_HEADLESS_FRAMES:-60}"
mkdir -p "$XDG_DOCUMENTS_DIR"
cd "$stage"
set +e
"$ENGINE_TOP/build/release/Engine/GameEngine/app/GameEngine"
code=$?
echo "Engine exited with code $code"
exit $code
