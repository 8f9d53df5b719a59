#!/usr/bin/env python3
"""Independent reader of the first part of a save game (".save"), written
from the description of the save file alone, on top of metastream.py (the
stream) and propset_stream.py (the stored property sets).

Part 1 is one meta stream (the engine writes it scrambled; see unscramble)
whose body is, in order:
  the SaveGame record (written in blocks; each member in a block of its own
  unless its type is written without one):
    mLuaDoFile            a block holding a String
    mAgentInfo            a block: 32-bit count, then per agent record its
                          members: mAgentName (a block holding a String),
                          mPosition (3 floats), mQuaternion (4 floats),
                          mbAttached (bool), mAttachedToAgent (a block
                          holding a String), mAttachedToNode (Symbol)
    mRuntimePropNames     a block: 32-bit count, then each name as a String
    mAdditionalPropNames  the same
  one property-set body per runtime name, then per additional name, in the
  sets' (ascending) order, each without parents
  255 reserved zero bytes, the end of the part.
With an image, the image stream follows and the file ends with the 32-bit
size of part 1 and the bytes 45 56 41 53.

The version table must give SaveGame, SaveGame::AgentInfo and PropertySet
the CRCs that registry_oracle.py computes from the member tables.

  save_stream.py FILE   prints one line each, or exits 1 with the error:
      SCRIPT name
      AGENT name x y z qx qy qz qw attached parent node-hash
                          (floats as %g, attached 0/1, the hash in hex)
      RUNTIME name / ADDITIONAL name
      KEY set-name key-hash type value   (propset_stream's text forms)
      PARENTS set-name count
      RESERVED count-of-zero-bytes
      IMAGE part-1-size  (when the trailer is there)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kzarch_writer as kz  # noqa: E402
import metastream as ms  # noqa: E402
import propset_stream as ps  # noqa: E402
import registry_oracle as ro  # noqa: E402

RESERVED = 255
MAGIC = bytes([0x45, 0x56, 0x41, 0x53])
SCRAMBLED_FORMAT3 = struct.pack("<I", 0x64AFDEAA)
SCRAMBLE_BLOCK = 256


def unscramble(data):
    """A scrambled format-3 stream as the plain one: after the magic, each
    whole 256-byte block is Blowfish-deciphered with the project key (the
    engine's block convention), then the first word of every 8-byte group
    is xored with the block's counter; the tail stays as it is."""
    if data[:4] != SCRAMBLED_FORMAT3:
        return data
    cipher = kz.Cipher(kz.project_key())
    out = bytearray(ms.MAGIC_FORMAT3)
    counter = 0
    at = 4
    while at + SCRAMBLE_BLOCK <= len(data):
        block = bytearray(cipher.decrypt(data[at:at + SCRAMBLE_BLOCK]))
        for g in range(0, SCRAMBLE_BLOCK, 8):
            for b in range(4):
                block[g + b] ^= (counter >> (8 * b)) & 0xFF
        out += block
        at += SCRAMBLE_BLOCK
        counter += 1
    return bytes(out + data[at:])


def blocked_string(r):
    r.begin_block()
    text = r.string().decode("latin-1")
    r.end_block()
    return text


def name_set(r):
    r.begin_block()
    names = [r.string().decode("latin-1") for _ in range(r.u32())]
    r.end_block()
    return names


def read(data):
    lines = []
    if len(data) >= 8 and data[-4:] == MAGIC:
        part1 = struct.unpack("<I", data[-8:-4])[0]
        if part1 > len(data) - 8:
            raise ms.FormatError("trailer offset %d past the file" % part1)
        data = data[:part1]
        image = part1
    else:
        image = None
    r = ms.Reader(unscramble(data))
    versions = dict(r.versions)
    for name in ("SaveGame", "SaveGame::AgentInfo", "PropertySet"):
        want = ro.version(name, {})
        got = versions.get(ms.type_hash(name))
        if got != want:
            raise ms.FormatError("%s version %s, expected %08x" % (name, got and "%08x" % got, want))

    lines.append("SCRIPT " + blocked_string(r))
    r.begin_block()
    for _ in range(r.u32()):
        name = blocked_string(r)
        floats = [r.scalar("f") for _ in range(7)]
        attached = r.bool()
        parent = blocked_string(r)
        node = r.symbol()
        lines.append("AGENT %s %s %d %s %016x" % (name, " ".join("%g" % f for f in floats), attached, parent, node))
    r.end_block()
    runtime = name_set(r)
    additional = name_set(r)
    lines += ["RUNTIME " + n for n in runtime] + ["ADDITIONAL " + n for n in additional]
    for name in runtime + additional:
        parsed = ps.Parsed()
        ps.read_body(r, parsed)
        lines.append("PARENTS %s %d" % (name, len(parsed.parents)))
        for key in sorted(parsed.keys):
            type_name, value = parsed.keys[key]
            lines.append("KEY %s %016x %s %s" % (name, key, type_name, ps.BY_NAME[type_name].text(value)))
    reserved = r.take(RESERVED)
    if any(reserved):
        raise ms.FormatError("reserved bytes not zero")
    lines.append("RESERVED %d" % len(reserved))
    if not r.at_end():
        raise ms.FormatError("%d bytes after the reserved bytes" % (len(r.data) - r.pos))
    if image is not None:
        lines.append("IMAGE %d" % image)
    return lines


if __name__ == "__main__":
    try:
        with open(sys.argv[1], "rb") as f:
            print("\n".join(read(f.read())))
    except ms.FormatError as e:
        print("error: %s" % e)
        sys.exit(1)
