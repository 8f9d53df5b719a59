#!/usr/bin/env python3
"""The exchanges a "shuffle_repeat_all" item plays, modelled apart from the
engine: the runtime generator (state * 214013 + 2531011 mod 2^32, draws of
bits 16-30) and the pick trunc(k * (g / 32767)) in single precision, clamped
to k - 1. Every exchange passes its conditions.

usage: branch_item_shuffle.py <seed> <exchanges> <visits>
prints the exchange index of each visit, separated by blanks.
"""
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class Generator:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def draw(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def pick(gen, candidates):
    k = len(candidates)
    p = int(f32(f32(float(k)) * f32(gen.draw() / 32767.0)))
    return candidates[min(p, k - 1)]


def main():
    seed, n, visits = (int(a) for a in sys.argv[1:4])
    gen = Generator(seed)
    played = [False] * n

    def start_cycle(excluded):
        for i in range(n):
            played[i] = False
        candidates = list(range(n)) if n <= 1 else [i for i in range(n) if i != excluded]
        chosen = pick(gen, candidates)
        played[chosen] = True
        return chosen

    current = start_cycle(-1)
    out = []
    for _ in range(visits):
        out.append(current)
        unplayed = [i for i in range(n) if not played[i]]
        if not unplayed:
            current = start_cycle(current)
        else:
            current = pick(gen, unplayed)
            played[current] = True
    print(' '.join(str(i) for i in out))


if __name__ == '__main__':
    main()
