#!/usr/bin/env bash
# Installs what is missing, builds the release engine, stages the sample game
# and plays it headless, printing the engine's console.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
engine_install_deps
engine_build release --target GameEngine
stage="$ENGINE_TOP/build/release/sample"
rm -rf "$stage"
mkdir -p "$stage"
cp -r Sample/. "$stage/"
cd "$stage"
set +e
"$ENGINE_TOP/build/release/Engine/GameEngine/app/GameEngine"
code=$?
echo "Engine exited with code $code"
exit $code
