#!/usr/bin/env python3
"""Independent writer and reader of "dss" files (the dialog system settings),
from the layout alone, as a test oracle.

A file is a plain meta stream whose root is the settings: the user map, then
the production map, each in a block. A map is a 32-bit group count and the
groups; a group is its UID::Owner part in a block (the 32-bit id), the
32-bit category, the 32-bit version, then its property set's handle in a
block (the resource name as a string). Groups are given as
(id, category, version, property set name).

  dss_stream.py fixtures      prints "FIXTURE <name> <hex>" per fixture
  dss_stream.py read          reads hex on stdin; prints "MAP <n>" and one
                              "GROUP id category version name" per group
  dss_stream.py seeds <folder> <selector>
                              writes the engine-type fuzz target's seeds
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metastream as ms  # noqa: E402
import registry_oracle as ro  # noqa: E402


def _crc(name):
    return ro.version(name, {})


SETTINGS = "class DlgSystemSettings"
GROUP = "class DlgObjectPropsMap::GroupDefinition"
OWNER = "class UID::Owner"


def write(user, production, cuts=None):
    """The file; cuts, when given, gets the offset in the body after every
    field, and counts the offsets of the group counts."""
    w = ms.Writer()
    counts, fields = [], []
    w.add_version(SETTINGS, _crc("DlgSystemSettings"))
    for groups in (user, production):
        w.begin_block()
        counts.append(len(w.body))
        w.scalar("I", len(groups))
        fields.append(len(w.body))
        for gid, category, version, props in groups:
            w.add_version(GROUP, _crc("DlgObjectPropsMap::GroupDefinition"))
            w.begin_block()
            w.add_version(OWNER, _crc("UID::Owner"))
            w.scalar("i", gid)
            w.end_block()
            fields.append(len(w.body))
            w.scalar("i", category)
            fields.append(len(w.body))
            w.scalar("i", version)
            fields.append(len(w.body))
            w.begin_block()
            w.string(props)
            w.end_block()
            fields.append(len(w.body))
        w.end_block()
    data = w.stream()
    if cuts is not None:
        head = len(data) - len(w.body)
        cuts.extend(head + at for at in fields)
        cuts.append(("counts", [head + at for at in counts]))
    return data


def read(data):
    r = ms.Reader(data)
    maps = []
    for _ in range(2):
        r.begin_block()
        groups = []
        for _ in range(r.u32()):
            r.begin_block()
            gid = r.scalar("i")
            r.end_block()
            category, version = r.scalar("i"), r.scalar("i")
            r.begin_block()
            name = r.string().decode("latin-1")
            r.end_block()
            groups.append((gid, category, version, name))
        r.end_block()
        maps.append(groups)
    if not r.at_end():
        raise ms.FormatError("%d bytes after the settings" % (len(r.data) - r.pos))
    return maps


FIXTURES = {
    # Ids -1, 7, -1 read as 1, 7, 2; a version 1 group is upgraded.
    "ids": ([(-1, 1001, 2, "node_defaults.prop"), (7, 12, 2, "text.prop"), (-1, 1002, 2, "children.prop")],
            [(3, 2, 1, "old_nodes.prop")]),
    "empty": ([], []),
}


def seeds(folder, selector):
    """Seeds of the engine-type fuzz target, behind the settings' selector
    byte: each fixture whole, cut after every field, and with each group
    count inflated."""
    for name, (user, production) in FIXTURES.items():
        cuts = []
        data = write(user, production, cuts)
        counts = cuts.pop()[1]
        variants = {name: data}
        for at in cuts:
            variants["%s-cut%d" % (name, at)] = data[:at]
        for i, at in enumerate(counts):
            inflated = bytearray(data)
            struct.pack_into("<I", inflated, at, 0x7FFFFFF0)
            variants["%s-count%d-inflated" % (name, i)] = bytes(inflated)
        for file_name, content in variants.items():
            with open(os.path.join(folder, "dss-" + file_name), "wb") as f:
                f.write(bytes([selector]) + content)


def main():
    if sys.argv[1:2] == ["seeds"] and len(sys.argv) == 4:
        seeds(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1:] == ["fixtures"]:
        for name, (user, production) in FIXTURES.items():
            print("FIXTURE %s %s" % (name, write(user, production).hex()))
    elif sys.argv[1:] == ["read"]:
        for groups in read(bytes.fromhex(sys.stdin.read().strip())):
            print("MAP %d" % len(groups))
            for group in groups:
                print("GROUP %d %d %d %s" % group)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
