#!/usr/bin/env python3
"""Audio fixtures and their frames, by python3's wave module.

  audio_fixtures.py wav PATH RATE CHANNELS FRAMES   writes a 16-bit WAV of a
                                                   deterministic signal
  audio_fixtures.py silence PATH RATE CHANNELS FRAMES
                                                   the same, all zero (quick
                                                   for long files)
  audio_fixtures.py frames PATH                      prints the file's frames
                                                   as little-endian hex
"""
import math
import sys
import wave


def signal(rate, channels, frames):
    out = bytearray()
    seed = 12345
    for i in range(frames):
        for c in range(channels):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            tone = math.sin(2 * math.pi * (220 + 110 * c) * i / rate)
            v = int(tone * 12000) + (seed >> 16) % 2001 - 1000
            out += int(max(-32768, min(32767, v))).to_bytes(2, "little", signed=True)
    return bytes(out)


def main():
    if sys.argv[1] in ("wav", "silence"):
        path, rate, channels, frames = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(signal(rate, channels, frames) if sys.argv[1] == "wav" else bytes(2 * channels * frames))
    elif sys.argv[1] == "frames":
        with wave.open(sys.argv[2], "rb") as w:
            sys.stdout.write(w.readframes(w.getnframes()).hex())


if __name__ == "__main__":
    main()
