"""Leaves the sample idling in its scene, with no input, and fails when the
memory the engine holds keeps growing from frame to frame: once the game
has settled, a frame must give back what it takes.

  sample_idle_soak.py <launch_sample.sh> <engine> <game folder>

What it measures: the engine's heap trace (ENGINE_HEAP_TRACE) prints, every
TRACE_FRAMES frames, the bytes the process's live allocations hold as the
allocator counts them (AddressSanitizer's own count in the test flavour,
mallinfo2 in the others). Resident memory would be a poor measure in the
sanitizer build that CI runs: freed blocks wait in a quarantine of up to
256 MB before they are reused, and shadow memory and pages the allocator
keeps grow with them, so the resident size of a program that loses nothing
climbs for minutes, and a slow leak hides in that slack. The live count
sees none of it, and every run gives the same figures (the headless clock
steps one display refresh a frame), so a small margin is enough.

What it allows: the memory at SETTLED_FRAMES is the baseline; by the last
frame the engine may hold at most ALLOWED_GROWTH bytes more. Bounded
records stay well inside it: the headless Steam client's call log fills
over its first 8,192 frames and then keeps its newer half, which swings the
figure by some 90 KB. Growth of more than about 21 bytes a frame does not,
so a game that passes holds less than 2 MB more after 100,000 idle frames
than at 5,000; a draw record kept every frame (some 9 KB a frame) fails it
by the hundreds of megabytes.

What it costs: a frame of the sanitizer build takes about 2 ms on a busy
two-core machine, so FRAMES = 30,000 runs for about a minute, where
100,000 frames would take more than three; at this margin the shorter run
finds the same growth.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FRAMES = 30000
TRACE_FRAMES = 1000
SETTLED_FRAMES = 5000
ALLOWED_GROWTH = 512 << 10

HEAP_LINE = re.compile(r"^heap: frame (\d+), (\d+) bytes$")


def main():
    launcher, engine, stage = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as temp:
        # A copy of the staged game, which other tests copy while this runs.
        game = os.path.join(temp, "game")
        shutil.copytree(stage, game)
        env = dict(os.environ, ENGINE_HEAP_TRACE=str(TRACE_FRAMES))
        # No input: the sample waits in its scene for the player.
        run = subprocess.run(["bash", launcher, engine, game, os.path.join(temp, "docs"), str(FRAMES)],
                             capture_output=True, text=True, env=env)
    output = (run.stdout + run.stderr).splitlines()
    heap = {}
    for line in output:
        match = HEAP_LINE.match(line)
        if match:
            heap[int(match.group(1))] = int(match.group(2))
    closing = "Headless window: closing after %d frames." % FRAMES
    if run.returncode != 0 or closing not in output or SETTLED_FRAMES not in heap or FRAMES not in heap:
        print("the sample did not idle to frame %d (exit code %d); console tail:" % (FRAMES, run.returncode))
        print("\n".join(output[-40:]))
        return 1
    for frame in sorted(heap):
        print("frame %6d: %11d bytes" % (frame, heap[frame]))
    growth = heap[FRAMES] - heap[SETTLED_FRAMES]
    print("growth from frame %d to frame %d: %d bytes (%.1f a frame), allowed %d" %
          (SETTLED_FRAMES, FRAMES, growth, growth / (FRAMES - SETTLED_FRAMES), ALLOWED_GROWTH))
    return 0 if growth <= ALLOWED_GROWTH else 1


if __name__ == "__main__":
    sys.exit(main())
