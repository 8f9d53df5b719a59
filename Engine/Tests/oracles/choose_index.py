#!/usr/bin/env python3
"""The pick of one of n choices from a draw r of the runtime generator,
computed in single precision: int(float32(n) * float32(float32(r) / 32767)),
at most n - 1. Each single operation on float32 operands is exact in double
and rounds once to float32, so struct's rounding gives the float32 result.
Prints, for each n given, every pick for r = 0 .. 32767 as one line of digits.
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def pick(n, r):
    q = f32(f32(r) / f32(32767.0))
    return min(int(f32(f32(n) * q)), n - 1)


for arg in sys.argv[1:]:
    n = int(arg)
    print("".join(str(pick(n, r)) for r in range(32768)))
