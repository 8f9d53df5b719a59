"""The play order of a shuffled dialog sequence, cycle after cycle, written
independently of the engine as a test oracle. Each cycle plays the "first"
elements, then the "middle" ones drawn at random, then the "last" ones.
A draw takes the runtime generator's next value r (x = x * 214013 +
2531011 mod 2^32, r = (x >> 16) & 0x7fff, seeded with 1) and picks
k = (int)(n * (r / 32767.0)) of the n elements still to draw, in single
precision, at most n - 1. A middle of two or more never starts with the
element that ended the previous cycle's middle: such a first draw is drawn
again.

Input (stdin): a JSON object {"cycles": N, "first": [...], "middle": [...],
"last": [...]}. Output: one line per cycle, the element names in play
order."""
import json
import struct
import sys


class Generator:
    def __init__(self, seed=1):
        self.state = seed

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def pick(n, r):
    k = int(f32(float(n) * f32(r / 32767.0)))
    return min(k, n - 1)


def cycles(spec, generator):
    final = None
    out = []
    for _ in range(spec["cycles"]):
        left = list(spec["middle"])
        avoid = len(left) >= 2 and final is not None
        drawn = []
        while left:
            k = pick(len(left), generator.next())
            if avoid and left[k] == final:
                continue
            avoid = False
            drawn.append(left.pop(k))
        if drawn:
            final = drawn[-1]
        out.append(spec["first"] + drawn + spec["last"])
    return out


if __name__ == "__main__":
    check = Generator()
    assert [check.next() for _ in range(3)] == [41, 18467, 6334]
    for order in cycles(json.load(sys.stdin), Generator()):
        print(" ".join(order))
