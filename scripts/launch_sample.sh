#!/usr/bin/env bash
# Runs the engine headless in a staged game folder, as ./play.sh does.
#   launch_sample.sh <engine binary> <game folder> <documents folder> [frames] [input]
# The documents folder (preferences, settings) is made when missing. frames
# is the safety cap of the run (3000 when not given; the engine refuses 0); input a
# scripted-input file the engine plays. Prints the engine's console
# (stderr) and exits with the engine's code; without the first three
# arguments it prints its usage and exits with 2.
# The engine allows one copy per runtime folder ($XDG_RUNTIME_DIR, where its
# lock lives). A caller that sets one keeps it (./play.sh and the tests give
# their own); without one the run takes the folder "run/launch" of the engine's
# build tree, so checkouts on one machine do not share the system-wide
# fallback lock.
# Relative paths (arguments and runtime folder alike) start where the
# launcher is run: it moves into the game folder, and the engine takes a
# relative documents or runtime folder for none.
set -uo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $(basename "$0") <engine binary> <game folder> <documents folder> [frames] [input]" >&2
  exit 2
fi
# The path as meant from the folder the launcher was run in.
absolute() { case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac; }
engine=$(absolute "$1") game=$2 docs=$(absolute "$3") frames=${4:-3000} input=${5:-}
mkdir -p "$docs"
export XDG_DOCUMENTS_DIR="$docs"
export ENGINE_HEADLESS_FRAMES="$frames"
if [ -n "$input" ]; then
  ENGINE_HEADLESS_INPUT=$(absolute "$input")
  export ENGINE_HEADLESS_INPUT
fi
[ -z "${XDG_RUNTIME_DIR:-}" ] || XDG_RUNTIME_DIR=$(absolute "$XDG_RUNTIME_DIR")
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  build=$(dirname "$(realpath "$engine")")
  while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
  if [ -f "$build/CMakeCache.txt" ]; then
    export XDG_RUNTIME_DIR="$build/run/launch"
  fi
fi
[ -z "${XDG_RUNTIME_DIR:-}" ] || mkdir -p "$XDG_RUNTIME_DIR"
cd "$game" || exit 1
"$engine"
