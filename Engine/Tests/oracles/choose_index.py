#!/usr/bin/env python3
"""The pick of one of n choices from a draw r of the runtime generator,
computed in single precision: int(float32(n) * float32(float32(r) / 32767)),
at most n - 1. Each single operation on float32 operands is exact in double
and rounds once to float32, so struct's rounding gives the float32 result.
Prints, for each n given, every pick for r = 0 .. 32767 as one line of digits.

With --product first, the pick takes the product first,
int(float32(float32(n * r) / 32767)) at most n - 1, and each line holds the
picks separated by blanks.
"""
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def pick(n, r):
    q = f32(f32(r) / f32(32767.0))
    return min(int(f32(f32(n) * q)), n - 1)


def pick_product(n, r):
    # n * r is exact in double; its float32 rounding is the float32 product.
    return min(int(f32(f32(n * r) / f32(32767.0))), n - 1)


args = sys.argv[1:]
if args and args[0] == "--product":
    for arg in args[1:]:
        n = int(arg)
        print(" ".join(str(pick_product(n, r)) for r in range(32768)))
else:
    for arg in args:
        n = int(arg)
        print("".join(str(pick(n, r)) for r in range(32768)))
