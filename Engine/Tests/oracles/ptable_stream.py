#!/usr/bin/env python3
"""Phoneme tables (".ptable"), written from the stored layout alone on the
plain meta-stream writer (metastream.py) and the version rule of the
registry oracle.

A table body: mName (a String in a block), then mAnimations in a block: a
32-bit count, then per element the key Symbol (loose) and the entry's member
pass: mAnimation in a block (the AnimOrChore's member pass: mhAnim and
mhChore, each a resource name in a block), mRelativePriority (loose int).
Elements follow in ascending Symbol value (CRC-64 of the folded name).

  ptable_stream.py CASE     prints "file <hex>" (CASE: new, empty, extra,
                            repeated, priorities, old-hash)
  ptable_stream.py seeds DIR    fuzz seeds of the reader
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crc64  # noqa: E402
import metastream as ms  # noqa: E402
import registry_oracle as ro  # noqa: E402

MEMO = {}
DEFAULTS = ("AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default")
MAP_NAME = "class Map<class Symbol,struct PhonemeTable::PhonemeEntry,struct std::less<class Symbol> >"
OLD_MAP_HASH = 0x864794AA58A0278B


def record(w, raw):
    w.add_version(raw, ro.version(ms.normalise(raw), MEMO))


def entry(w, anim, chore, priority):
    record(w, "struct PhonemeTable::PhonemeEntry")
    w.begin_block()
    record(w, "class AnimOrChore")
    for name in (anim, chore):
        w.begin_block()
        w.string(name)
        w.end_block()
    w.end_block()
    w.scalar("i", priority)


def table(name, elements, sort=True, map_hash=None):
    """elements: (phoneme, anim, chore, priority); sorted by Symbol unless
    sort is False (a hand-made file may list a key twice)."""
    w = ms.Writer()
    record(w, "class PhonemeTable")
    w.begin_block()
    w.string(name)
    w.end_block()
    if map_hash is not None:
        w.versions.append((map_hash, "old map", ro.version(ms.normalise(MAP_NAME), MEMO)))
    w.begin_block()
    w.scalar("i", len(elements))
    items = sorted(elements, key=lambda e: crc64.symbol(e[0])) if sort else elements
    for phoneme, anim, chore, priority in items:
        w.symbol(phoneme)
        entry(w, anim, chore, priority)
    w.end_block()
    return w.stream()


def case(name):
    if name == "new":
        return table("", [(p, "", "", 0) for p in DEFAULTS])
    if name == "empty":
        return table("mouth.ptable", [])
    if name == "extra":
        return table("mouth.ptable", [("AA", "aa.anm", "", 3), ("Neutral", "", "rest.chore", 0)])
    if name == "repeated":
        return table("mouth.ptable", [("MM", "first.anm", "", 1), ("MM", "second.anm", "", 2)], sort=False)
    if name == "priorities":
        return table("mouth.ptable", [("AA", "", "", 25), ("EE", "", "", -30)])
    if name == "old-hash":
        return table("mouth.ptable", [("O", "o.anm", "", 5)], map_hash=OLD_MAP_HASH)
    raise SystemExit("unknown case " + name)


def seeds(folder):
    os.makedirs(folder, exist_ok=True)
    out = {n + ".ptable": case(n) for n in ("new", "empty", "extra", "repeated", "priorities", "old-hash")}
    data = out["extra.ptable"]
    out["cut.ptable"] = data[: len(data) * 2 // 3]
    out["huge-count.ptable"] = data.replace(struct.pack("<i", 2), struct.pack("<i", 0x7FFFFFF), 1)
    for name, data in out.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) == 2 and argv[1] not in ("seeds",):
        print("file " + case(argv[1]).hex())
        return 0
    if len(argv) == 3 and argv[1] == "seeds":
        seeds(argv[2])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
