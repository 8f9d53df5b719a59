"""Writes the seed corpus of fuzz_save_apply (Engine/Fuzz/corpus/save_apply)
from a save the engine wrote (corpus/save_game/without-image: the script
"game.lua", one agent record, the runtime sets "runtime_a.prop" and
"runtime_b.prop"): the save in its plain form, then with its script and
set names changed to what the restore must refuse or merge (the target's
game folder ships "shipped_a.prop", and "game_prefs.prop" with its parent
"prefs_base.prop"), and cut short.

The record is the first four blocks of the body (script, agent records,
runtime names, additional names); the stored sets follow in the order of
the names, so moving names between the two lists keeps the sets in place.

Run: python3 Engine/Fuzz/save_apply_seeds.py (from the repository's top).
"""
import os
import struct
import sys

sys.path.insert(0, "Engine/Tests/oracles")
import save_stream  # noqa: E402

SOURCE = "Engine/Fuzz/corpus/save_game/without-image"
OUT = "Engine/Fuzz/corpus/save_apply"


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def split(data):
    """(header, [four record blocks], rest) of a plain save."""
    at = 8 + 12 * u32(data, 4)
    header, blocks = data[:at], []
    for _ in range(4):
        size = u32(data, at)
        blocks.append(data[at:at + size])
        at += size
    return header, blocks, data[at:]


def block(payload):
    return struct.pack("<I", 4 + len(payload)) + payload


def string(text):
    raw = text.encode("latin-1")
    return struct.pack("<I", len(raw)) + raw


def script_block(name):
    return block(string(name))


def names_block(names):
    return block(struct.pack("<I", len(names)) + b"".join(string(n) for n in names))


def main():
    with open(SOURCE, "rb") as f:
        plain = save_stream.unscramble(f.read())
    header, record, rest = split(plain)
    assert record[0] == script_block("game.lua")
    assert record[2] == names_block(["runtime_a.prop", "runtime_b.prop"]) and record[3] == names_block([])

    def save(script=None, runtime=None, additional=None):
        blocks = list(record)
        if script is not None:
            blocks[0] = script_block(script)
        if runtime is not None:
            blocks[2] = names_block(runtime)
        if additional is not None:
            blocks[3] = names_block(additional)
        return header + b"".join(blocks) + rest

    seeds = {
        "restored": save(),
        "restored-cut": plain[:len(plain) * 2 // 3],
        "merged": save(runtime=[], additional=["runtime_a.prop", "runtime_b.prop"]),
        "merged-into-shipped": save(runtime=[], additional=["runtime_b.prop", "shipped_a.prop"]),
        "runtime-over-shipped": save(runtime=["runtime_b.prop", "shipped_a.prop"]),
        "preferences": save(runtime=["prefs.prop"], additional=["game_prefs.prop"]),
        "preferences-parent": save(runtime=["runtime_a.prop"], additional=["prefs_base.prop"]),
        "script-outside": save(script="..\\game.lua"),
        "script-absolute": save(script="C:\\game.lua"),
        "script-in-folder": save(script="scripts\\game.lua"),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
