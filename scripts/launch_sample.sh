#!/usr/bin/env bash
# Runs the engine headless in a staged game folder, as ./play.sh does.
#   launch_sample.sh <engine binary> <game folder> <documents folder> [frames]
# The documents folder (preferences, settings) is made when missing. Prints
# the engine's console (stderr) and exits with the engine's code.
set -uo pipefail
engine=$1 game=$2 docs=$3 frames=${4:-60}
mkdir -p "$docs"
export XDG_DOCUMENTS_DIR="$docs"
export ENGINE_HEADLESS_FRAMES="$frames"
cd "$game" || exit 1
"$engine"
