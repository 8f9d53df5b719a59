#!/usr/bin/env python3
"""Independent writer and reader of property-set files (".prop"), written
from the description of the stream format and of the property-set body
alone, on top of the plain meta-stream writer and reader in metastream.py.

A property-set body, in stream order:
  mPropVersion    32-bit signed; the writer stores at least 1, 0 marks the
                  oldest form (type and key names stored as strings)
  mPropertyFlags  the Flags record member by member: its one member mFlags,
                  32-bit; Flags and int are written without blocks
  mParentList     a List of handles in a block: count, then each parent's
                  resource name as a String
  (mKeyMap writes nothing)
  a block:        G, then G groups: the value type (Symbol of its
                  normalised name; oldest form: the name as a String), N,
                  then N keys: the key (Symbol; oldest form: a String),
                  then the value in its type's own stream form
                  flags bit 0x400 only: a second whole body, read and dropped
The engine writes groups by ascending type hash and keys by ascending key
Symbol (both as unsigned 64-bit numbers).

Version CRCs follow the version-record rule (metastream.version_crc): a class
hashes the 4-byte block word, then each serialised member's name and
member type's CRC. The classes a file names: PropertySet (blocked: members
mPropVersion int, mPropertyFlags Flags, mParentList List, mKeyMap not
serialised), Flags (not blocked: mFlags int), Symbol once any key is
written, and every value class serialised member by member.

  propset_stream.py write-all   the fixtures, one block of lines each:
      FIXTURE name stored-hex canonical-hex
          stored: the file as given to the engine; canonical: the plain
          version-1 file of the same set that the engine writes back
      FLAGS name flags-after-reading
      PARENT name resource-name
      KEY name key-symbol-hex type value   (int decimal; float, Vector3:
          IEEE-754 bits in hex; bool 0/1; String: hex of the bytes;
          Symbol: hex of the hash)
  propset_stream.py check-all   reads "name hex" lines (files the engine
      wrote) and prints "name ok" when each holds its fixture's set, else
      the difference
  propset_stream.py dump        reads one file as hex on stdin and prints
      "key-symbol-hex type value" per key (value as in KEY lines;
      containers: their elements' texts joined by ",", "-" when empty)
  propset_stream.py seeds DIR   the fuzz corpus of the property-set reader:
      each fixture's stored file, cut short, and with its group count and
      its first key count inflated
"""
import struct
import sys

import metastream as ms
from crc64 import symbol

LEGACY_EMBEDDED = 0x400

FLAGS_CRC = ms.version_crc(False, [("mFlags", ms.SCALAR_CRC)])
LIST_CRC = ms.BLOCKED_EMPTY_CRC
PROPSET_CRC = ms.version_crc(True, [("mPropVersion", ms.SCALAR_CRC), ("mPropertyFlags", FLAGS_CRC),
                                    ("mParentList", LIST_CRC)])


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


class ValueType:
    """name: the normalised type name; version: (raw name, CRC) when values
    of the type are written member by member (Color: r, g, b, a, floats
    without blocks); Vector3 and Quaternion write their own raw form, so
    they enter no version table."""

    def __init__(self, name, write, read, text, version=None):
        self.name = name
        self.hash = symbol(name)
        self.write = write
        self.read = read
        self.text = text
        self.version = version


COLOR_CRC = ms.version_crc(False, [(c, ms.SCALAR_CRC) for c in "rgba"])
VECTOR2_CRC = ms.version_crc(False, [(c, ms.SCALAR_CRC) for c in "xy"])
ALIGNMENT_CRC = ms.version_crc(True, [("mAlignmentType", ms.SCALAR_CRC)])


def _write_floats(w, v):
    for c in v:
        w.scalar("f", c)


def _floats_text(v):
    return "".join("%08x" % f32_bits(c) for c in v)


VALUE_TYPES = [
    ValueType("int", lambda w, v: w.scalar("i", v), lambda r: r.scalar("i"), str),
    ValueType("float", lambda w, v: w.scalar("f", v), lambda r: r.scalar("f"), lambda v: "%08x" % f32_bits(v)),
    ValueType("bool", lambda w, v: w.bool(v), lambda r: r.bool(), lambda v: "1" if v else "0"),
    ValueType("String", lambda w, v: w.string(v), lambda r: r.string(),
              lambda v: (v.encode("latin-1") if isinstance(v, str) else v).hex() or "-"),
    ValueType("Symbol", lambda w, v: w.symbol(v), lambda r: r.symbol(),
              lambda v: "%016x" % (v if isinstance(v, int) else symbol(v))),
    ValueType("Vector3", _write_floats, lambda r: tuple(r.scalar("f") for _ in range(3)), _floats_text),
    ValueType("Quaternion", _write_floats, lambda r: tuple(r.scalar("f") for _ in range(4)), _floats_text),
    ValueType("Color", _write_floats, lambda r: tuple(r.scalar("f") for _ in range(4)), _floats_text,
              ("class Color", COLOR_CRC)),
    ValueType("Vector2", _write_floats, lambda r: tuple(r.scalar("f") for _ in range(2)), _floats_text,
              ("class Vector2", VECTOR2_CRC)),
    # Written member by member: its one int.
    ValueType("TextAlignmentType", lambda w, v: w.scalar("i", v), lambda r: r.scalar("i"), str,
              ("class TextAlignmentType", ALIGNMENT_CRC)),
    # Key enumerations of the mesh object's template: their one int.
    ValueType("CameraFacingTypes", lambda w, v: w.scalar("i", v), lambda r: r.scalar("i"), str),
    ValueType("ZTestFunction", lambda w, v: w.scalar("i", v), lambda r: r.scalar("i"), str),
] + [
    # A handle is stored as its resource name.
    ValueType("Handle<%s>" % t, lambda w, v: w.string(v), lambda r: r.string().decode("latin-1"),
              lambda v: v.encode("latin-1").hex() or "-")
    for t in ("Z7Texture", "PropertySet", "D3DMesh", "Font", "DialogResource", "Dlg", "WalkBoxes", "Skeleton")
]


def _list_type(name, element):
    """A container stored as a 32-bit count, then its elements (a map's
    entries as key then value)."""
    parts = element if isinstance(element, tuple) else (element,)

    def write(w, items):
        w.scalar("I", len(items))
        for item in items:
            for part, v in zip(parts, item if isinstance(element, tuple) else (item,)):
                BY_NAME[part].write(w, v)

    def read(r):
        return [tuple(BY_NAME[part].read(r) for part in parts) for _ in range(r.u32())]

    def text(items):
        return ",".join(":".join(BY_NAME[part].text(v) for part, v in zip(parts, item)) for item in items) or "-"

    return ValueType(name, write, read, text)


VALUE_TYPES += [
    _list_type("DCArray<Handle<D3DMesh>>", "Handle<D3DMesh>"),
    _list_type("Map<String,String,less<String>>", ("String", "String")),
    _list_type("Map<Symbol,Symbol,less<Symbol>>", ("Symbol", "Symbol")),
]
# The acting values: a float range (two floats), the tangent-mode
# enumeration (its one int) and the resource groups (their map in a block:
# a count, then name and weight).
TRANGE_CRC = ms.version_crc(True, [("min", ms.SCALAR_CRC), ("max", ms.SCALAR_CRC)])
TANGENT_CRC = ms.version_crc(True, [("mVal", ms.SCALAR_CRC)])
MAP_CRC = ms.version_crc(True, [("Baseclass_ContainerInterface", ms.CONTAINER_BASE_CRC)])
GROUPS_CRC = ms.version_crc(True, [("mGroups", MAP_CRC)])


def _write_groups(w, groups):
    w.begin_block()
    w.scalar("I", len(groups))
    for name, weight in sorted(groups):
        w.string(name)
        w.scalar("f", weight)
    w.end_block()


def _read_groups(r):
    r.begin_block()
    out = [(r.string().decode("latin-1"), r.scalar("f")) for _ in range(r.u32())]
    r.end_block()
    return out


VALUE_TYPES += [
    ValueType("TRange<float>", _write_floats, lambda r: tuple(r.scalar("f") for _ in range(2)), _floats_text,
              ("class TRange<float>", TRANGE_CRC)),
    ValueType("EnumeTangentModes", lambda w, v: w.scalar("i", v), lambda r: r.scalar("i"), str,
              ("class EnumeTangentModes", TANGENT_CRC)),
    # The dialog items' playback mode (the dialog tools' preferences): its
    # one int, as every enumeration wrapper writes it.
    ValueType("DialogItem::EnumPlaybackMode", lambda w, v: w.scalar("i", v), lambda r: r.scalar("i"), str,
              ("class DialogItem::EnumPlaybackMode", TANGENT_CRC)),
    ValueType("ResourceGroups", _write_groups, _read_groups,
              lambda v: ",".join("%s:%08x" % (n, f32_bits(f)) for n, f in v) or "-",
              ("class ResourceGroups", GROUPS_CRC)),
]


def _write_anim_or_chore(w, v):
    for name in v:
        w.begin_block()
        w.string(name)
        w.end_block()


def _read_anim_or_chore(r):
    names = []
    for _ in range(2):
        r.begin_block()
        names.append(r.string().decode("latin-1"))
        r.end_block()
    return tuple(names)


# An animation or a chore (a walk animator's forward animation): its two
# handles, the animation's then the chore's, each a resource name in a
# block of its own. Read only: no fixture writes one.
VALUE_TYPES += [
    ValueType("AnimOrChore", _write_anim_or_chore, _read_anim_or_chore,
              lambda v: ",".join(n.encode("latin-1").hex() or "-" for n in v)),
]

# The module templates' other values. Wrappers of one int (the navigation
# camera's mode, the light type, the reverb preset); a polar coordinate's
# three floats; a phoneme key's symbol and four floats; a look-at
# constraint's six floats; and lists of names, handles or constraints.
def _ints(n):
    return (lambda w, v: [w.scalar("i", c) for c in (v if n > 1 else (v,))],
            lambda r: r.scalar("i") if n == 1 else tuple(r.scalar("i") for _ in range(n)), str)


def _floats(n):
    return _write_floats, lambda r: tuple(r.scalar("f") for _ in range(n)), _floats_text


def _write_phoneme_key(w, v):
    w.symbol(v[0])
    _write_floats(w, v[1:])


def _read_phoneme_key(r):
    return (r.symbol(),) + tuple(r.scalar("f") for _ in range(4))


VALUE_TYPES += [
    ValueType("NavCam::EnumMode", *_ints(1)),
    ValueType("LightType", *_ints(1)),
    ValueType("SoundReverbPreset", *_ints(1)),
    ValueType("Polar", *_floats(3)),
    ValueType("Procedural_LookAt::Constraint", *_floats(6)),
    ValueType("PhonemeKey", _write_phoneme_key, _read_phoneme_key,
              lambda v: "%016x:" % (v[0] if isinstance(v[0], int) else symbol(v[0])) + _floats_text(v[1:])),
] + [
    ValueType("Handle<%s>" % t, lambda w, v: w.string(v), lambda r: r.string().decode("latin-1"),
              lambda v: v.encode("latin-1").hex() or "-")
    for t in ("SoundData", "PhonemeTable")
]
BY_NAME = {t.name: t for t in VALUE_TYPES}
VALUE_TYPES += [
    _list_type("DCArray<String>", "String"),
    _list_type("Set<String,less<String>>", "String"),
    _list_type("DCArray<Handle<SoundData>>", "Handle<SoundData>"),
    _list_type("DCArray<Procedural_LookAt::Constraint>", "Procedural_LookAt::Constraint"),
]
BY_NAME = {t.name: t for t in VALUE_TYPES}
BY_HASH = {t.hash: t for t in VALUE_TYPES}


class PropSet:
    """keys: {key text: (type name, value)}; parents: resource names."""

    def __init__(self, keys=None, parents=(), flags=0, version=1, embedded=None):
        self.keys = dict(keys or {})
        self.parents = list(parents)
        self.flags = flags
        self.version = version
        self.embedded = embedded  # a PropSet stored after the keys (flag 0x400)


def write_body(w, s):
    w.add_version("class PropertySet", PROPSET_CRC)
    w.scalar("i", s.version)
    w.add_version("class Flags", FLAGS_CRC)
    w.scalar("I", s.flags)
    w.begin_block()
    w.scalar("I", len(s.parents))
    for name in s.parents:
        w.string(name)
    w.end_block()
    groups = {}
    for key, (type_name, value) in s.keys.items():
        groups.setdefault(BY_NAME[type_name].hash, []).append((symbol(key), key, value))
    w.begin_block()
    w.scalar("I", len(groups))
    for type_hash in sorted(groups):
        vt = BY_HASH[type_hash]
        if s.version == 0:
            w.string(vt.name)
        else:
            w.symbol(type_hash)
        entries = sorted(groups[type_hash])
        w.scalar("I", len(entries))
        for key_hash, key, value in entries:
            if s.version == 0:
                w.string(key)
            else:
                w.symbol(key_hash)
            if vt.version:
                w.add_version(*vt.version)
            vt.write(w, value)
    if s.flags & LEGACY_EMBEDDED:
        write_body(w, s.embedded or PropSet())
    w.end_block()


def write_file(s):
    w = ms.Writer()
    write_body(w, s)
    return w.stream()


class Parsed:
    def __init__(self):
        self.version = 0
        self.flags = 0
        self.parents = []
        self.keys = {}  # key hash -> (type name, value)
        self.classes = []


def read_body(r, out):
    out.version = r.scalar("i")
    out.flags = r.scalar("I")
    r.begin_block()
    out.parents = [r.string().decode("latin-1") for _ in range(r.u32())]
    r.end_block()
    r.begin_block()
    for _ in range(r.u32()):
        if out.version == 0:
            type_hash = symbol(ms.normalise(r.string().decode("latin-1")))
        else:
            type_hash = r.symbol()
        vt = BY_HASH.get(type_hash)
        if vt is None:
            raise ms.FormatError("unknown value type %016x" % type_hash)
        for _ in range(r.u32()):
            key = symbol(r.string().decode("latin-1")) if out.version == 0 else r.symbol()
            out.keys[key] = (vt.name, vt.read(r))
    if out.flags & LEGACY_EMBEDDED:
        read_body(r, Parsed())
    r.end_block()


def read_file(data):
    r = ms.Reader(data)
    out = Parsed()
    out.classes = r.versions
    read_body(r, out)
    if not r.at_end():
        raise ms.FormatError("%d bytes after the set" % (len(r.data) - r.pos))
    return out


def _sample_keys():
    return {
        "Windowed": ("bool", True),
        "Force software vertex processing": ("bool", False),
        "Game Language Database": ("String", "english.langdb"),
        "Long Text Value Past Inline": ("String", "a value longer than fifteen characters"),
        "Screen Width": ("int", 1024),
        "Screen Height": ("int", -768),
        "Gamma": ("float", 1.25),
        "Dialog Mode": ("Symbol", "Branching"),
        "Camera Offset": ("Vector3", (0.5, -2.0, 100.25)),
    }


def fixtures():
    """(name, stored PropSet or bytes, canonical PropSet, flags after reading)."""
    out = []
    out.append(("empty", PropSet(), PropSet(), 0))
    keys = _sample_keys()
    out.append(("groups", PropSet(keys, flags=0x20), PropSet(keys, flags=0x20), 0x20))
    parents = {"Volume": ("float", 0.75)}
    out.append(("parents", PropSet(parents, ["Module_Base.prop", "prefs_general.prop"]),
                PropSet(parents, ["module_base.prop", "prefs_general.prop"]), 0))
    out.append(("version0", PropSet(keys, version=0), PropSet(keys), 0))
    embedded = PropSet({"Old Key": ("int", 7)}, ["old_parent.prop"])
    legacy_keys = {"Kept": ("int", 3), "Name": ("String", "legacy")}
    out.append(("legacy", PropSet(legacy_keys, flags=LEGACY_EMBEDDED | 0x80, embedded=embedded),
                PropSet(legacy_keys, flags=0x80), LEGACY_EMBEDDED | 0x80))
    return out


def write_all():
    for name, stored, canonical, flags in fixtures():
        print("FIXTURE %s %s %s" % (name, write_file(stored).hex(), write_file(canonical).hex()))
        print("FLAGS %s %d" % (name, flags))
        for parent in canonical.parents:
            print("PARENT %s %s" % (name, parent))
        for key, (type_name, value) in canonical.keys.items():
            print("KEY %s %016x %s %s" % (name, symbol(key), type_name, BY_NAME[type_name].text(value)))


def _describe(parsed):
    return (parsed.version, parsed.flags, parsed.parents,
            sorted((k, t, BY_NAME[t].text(v)) for k, (t, v) in parsed.keys.items()))


def check_all(lines):
    wanted = {name: canonical for name, _, canonical, _ in fixtures()}
    for line in lines:
        parts = line.split()
        if len(parts) != 2:
            continue
        name, data = parts
        try:
            got = _describe(read_file(bytes.fromhex(data)))
        except ms.FormatError as e:
            print("%s unreadable: %s" % (name, e))
            continue
        expected = _describe(read_file(write_file(wanted[name])))
        print("%s ok" % name if got == expected else "%s differs: %r != %r" % (name, got, expected))


def seeds(folder):
    import os
    for name, stored, _, _ in fixtures():
        data = write_file(stored)
        variants = {name: data, name + "-cut": data[:len(data) * 2 // 3]}
        # The key block's group count follows the parent list's block.
        r = ms.Reader(data)
        body = r.pos
        parents_block = body + 8
        (size,) = struct.unpack_from("<I", data, parents_block)
        groups_at = parents_block + size + 4
        inflated = bytearray(data)
        struct.pack_into("<I", inflated, groups_at, 0x7FFFFFFF)
        variants[name + "-groups-inflated"] = bytes(inflated)
        if stored.keys and stored.version:
            keys = bytearray(data)
            struct.pack_into("<I", keys, groups_at + 4 + 12, 0xFFFFFFF0)
            variants[name + "-keys-inflated"] = bytes(keys)
        for file_name, content in variants.items():
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(content)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    elif sys.argv[1:] == ["write-all"]:
        write_all()
    elif sys.argv[1:] == ["dump"]:
        for key, (type_name, value) in sorted(read_file(bytes.fromhex(sys.stdin.read().strip())).keys.items()):
            print("%016x %s %s" % (key, type_name, BY_NAME[type_name].text(value)))
    elif sys.argv[1:] == ["check-all"]:
        check_all(sys.stdin.read().splitlines())
    else:
        sys.exit(__doc__)
