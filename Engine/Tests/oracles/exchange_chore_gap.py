#!/usr/bin/env python3
"""The pauses that chore generation puts between two lines that no acting
pause separates, modelled apart from the engine: the runtime generator
(state * 214013 + 2531011 mod 2^32, draws of bits 16-30) and the gap
0.25 + (0.35 - 0.25) * g / 32767, each step rounded to single precision.

usage: exchange_chore_gap.py <seed> <count>
prints count gaps, one a line, with enough digits to give the float back.
"""
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def main():
    state = int(sys.argv[1]) & 0xFFFFFFFF
    span = f32(f32(0.35) - f32(0.25))
    for _ in range(int(sys.argv[2])):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        g = (state >> 16) & 0x7FFF
        gap = f32(f32(0.25) + f32(f32(span * f32(float(g))) / f32(32767.0)))
        print('%.9g' % gap)


if __name__ == '__main__':
    main()
