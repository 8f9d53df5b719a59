#!/usr/bin/env bash
# Installs what is missing, builds the release engine, the tools a game is
# made and checked with (the data tools the staged sample game is made with,
# and scriptrun and scriptref, which the authoring guide and the README send
# a script author to) and the staged sample game, and plays it headless with the player's scripted input
# (Sample/headless_input.txt) up to a cap of frames, printing the engine's
# console (stderr). Preferences and settings live in the build tree
# (build/release/sample-user), so a second run reads the first run's; so does
# the runtime folder (build/release/run/play) holding the engine's single-instance
# lock, so another checkout's run on the same machine is no other copy.
# Exits with the engine's code: non-zero, and saying so, when the game did not
# play to its end.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh
engine_install_deps
engine_build release --target GameEngine sample_stage scriptrun scriptref
export XDG_RUNTIME_DIR="$ENGINE_TOP/build/release/run/play"
set +e
scripts/launch_sample.sh "$ENGINE_TOP/build/release/Engine/GameEngine/app/engine/GameEngine" \
  "$ENGINE_TOP/build/release/sample" "$ENGINE_TOP/build/release/sample-user" "${ENGINE_HEADLESS_FRAMES:-3000}" \
  "$ENGINE_TOP/Sample/headless_input.txt"
code=$?
if [ "$code" -eq 0 ]; then
  echo "Engine exited with code 0"
else
  echo "Engine exited with code $code: the game did not play to its end (its console above says why)" >&2
fi
exit $code
