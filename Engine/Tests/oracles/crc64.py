"""CRC-64/ECMA-182 as the engine's name keys use it: polynomial
0x42F0E1EBA9EA3693, MSB first, initial value 0, no final xor; the
symbol form folds ASCII A-Z to lower case first. Written independently of
the engine as a test oracle."""

POLY = 0x42F0E1EBA9EA3693
MASK = (1 << 64) - 1


def crc64(data: bytes, value: int = 0) -> int:
    for byte in data:
        value ^= byte << 56
        for _ in range(8):
            value = ((value << 1) ^ POLY) & MASK if value & (1 << 63) else (value << 1) & MASK
    return value


def symbol(text) -> int:
    if isinstance(text, str):
        text = text.encode("latin-1")
    folded = bytes(b + 32 if 0x41 <= b <= 0x5A else b for b in text)
    return crc64(folded)


if __name__ == "__main__":
    import sys
    # One hex-encoded input per line on stdin; prints "crc64 symbol" per line.
    for line in sys.stdin.read().split():
        data = bytes.fromhex(line) if line != "-" else b""
        print("%016x %016x" % (crc64(data), symbol(data)))
