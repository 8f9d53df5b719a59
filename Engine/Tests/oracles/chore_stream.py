#!/usr/bin/env python3
"""Chore files (".chore") and actor-to-agent maps (".aam"), written from the
stored layouts alone on the plain meta-stream writer (metastream.py), the
property-set body (propset_stream.py) and the version rule of the registry
oracle.

A chore body: the chore's member pass (mName, mFlags, mLength,
mNumResources, mNumAgents, mEditorProps, mChoreSceneFile, mRenderDelay,
mSynchronizedToLocalization, mDependencies, mToolProps), then the resource
tracks, then the agent tracks. A resource track: its member pass (mVersion,
mResName, mResLength, mPriority, mFlags, mResourceGroup, mhObject,
mControlAnimation, mBlocks, mbNoPose, mbEmbedded, mbEnabled,
mbIsAgentResource, the four view flags, mResourceProperties,
mResourceGroupInclude, mAAStatus); when embedded, the embedded object's
class and the handle's class (Symbols; version 0: the raw names as
Strings), then the object. An agent track: mAgentName, mFlags, mResources,
mAttachment (7 members), mAABinding (2 Symbols).

Blocked members sit in a block (32-bit size counting itself); int, float,
bool, Flags and Symbol are written loose. A class written by its member
pass is recorded in the version table when its pass starts (Flags and
Symbol too); Strings, handles, containers and the tool and dependency
marks record nothing. A handle is stored as its resource name; the record
of an embedded object has no loader, and its handle is stored empty.

  chore_stream.py chore CASE   prints "file <hex>" (CASE: full, empty,
                               embedded-v1, embedded-v0, embedded-agent,
                               plain-track)
  chore_stream.py aam CASE     prints "file <hex>" (CASE: cast, parent, and
                               parent-prop, the parent's property file)
  chore_stream.py read         reads a chore file (hex on stdin) without
                               embedded tracks and prints one "field
                               value" line per field
  chore_stream.py seeds CHORE_DIR AAM_DIR   fuzz seeds of both readers
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metastream as ms  # noqa: E402
import propset_stream as ps  # noqa: E402
import registry_oracle as ro  # noqa: E402

MEMO = {}


def crc(name):
    return ro.version(name, MEMO)


def record(w, raw):
    w.add_version(raw, crc(ms.normalise(raw)))


def block(w, fn, *args):
    w.begin_block()
    fn(w, *args)
    w.end_block()


def flags(w, value):
    record(w, "class Flags")
    w.scalar("i", value)


def props(w, keys=None, prop_flags=0):
    ps.write_body(w, ps.PropSet(keys or {}, flags=prop_flags))


def mark(w):
    w.raw(b"0")  # no dependency list; tool properties are never written


def control_animation(w, name):
    """An animation as the engine writes one: members and a count of 0."""
    record(w, "class Animation")
    w.scalar("i", 4)
    flags(w, 0)
    w.symbol(name)
    w.scalar("f", 0.0)
    w.scalar("f", 0.0)
    block(w, mark)
    w.begin_block()
    w.scalar("I", 0)
    w.end_block()


def chore_members(w, c):
    record(w, "class Chore")
    block(w, lambda w: w.string(c["name"]))
    flags(w, c.get("flags", 4))
    w.scalar("f", c.get("length", 0.0))
    w.scalar("i", len(c.get("resources", [])))
    w.scalar("i", len(c.get("agents", [])))
    block(w, props, c.get("editor", {}))
    block(w, lambda w: w.string(c.get("scene", "")))
    w.scalar("i", c.get("delay", 0))
    w.symbol(c.get("sync", 0))
    block(w, mark)
    block(w, mark)


def chore(w, c):
    chore_members(w, c)
    for r in c.get("resources", []):
        resource(w, r)
    for a in c.get("agents", []):
        agent(w, a)


def resource(w, r):
    record(w, "class ChoreResource")
    version = r.get("version", 1)
    w.scalar("i", version)
    block(w, lambda w: w.string(r["name"]))
    w.scalar("f", r.get("length", 2.0))
    w.scalar("i", r.get("priority", 1))
    flags(w, r.get("flags", 0))
    block(w, lambda w: w.string(r.get("group", "")))
    block(w, lambda w: w.string(r.get("handle", r["name"])))
    block(w, control_animation, r.get("control", "ctl"))
    w.begin_block()
    w.scalar("i", len(r.get("blocks", [])))
    for start, end, looping, scale in r.get("blocks", []):
        record(w, "struct ChoreResource::Block")
        w.scalar("f", start)
        w.scalar("f", end)
        w.bool(looping)
        w.scalar("f", scale)
    w.end_block()
    embedded = r.get("embedded")
    for key, default in (("nopose", False), ("embedded_flag", embedded is not None), ("enabled", True),
                         ("agent", False), ("graphs", False), ("empty_graphs", True), ("properties", False),
                         ("groups", False)):
        w.bool(r.get(key, default))
    block(w, props, r.get("props", {}), 4)
    w.begin_block()
    include = sorted(r.get("include", {}).items())
    w.scalar("i", len(include))
    for k, v in include:
        w.string(k)
        w.scalar("f", v)
    w.end_block()
    w.scalar("i", r.get("aastatus", 0))
    if embedded is not None:
        concrete, handle_type, body = embedded
        for raw in (concrete, handle_type):
            if version == 0:
                w.string(raw)
            else:
                w.symbol(ms.type_hash(raw))
        body(w)


def agent(w, a):
    record(w, "class ChoreAgent")
    block(w, lambda w: w.string(a["name"]))
    flags(w, a.get("flags", 0))
    w.begin_block()
    w.scalar("i", len(a.get("resources", [])))
    for i in a.get("resources", []):
        w.scalar("i", i)
    w.end_block()
    do_attach, to, node, pos, quat, preserve, leave = a.get(
        "attachment", (False, "", "", (0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 1.0), True, False))
    w.begin_block()
    record(w, "class ChoreAgent::Attachment")
    w.bool(do_attach)
    block(w, lambda w: w.string(to))
    block(w, lambda w: w.string(node))
    for x in pos:
        w.scalar("f", x)
    for x in quat:
        w.scalar("f", x)
    w.bool(preserve)
    w.bool(leave)
    w.end_block()
    actor, played_by = a.get("binding", (0, 0))
    w.begin_block()
    record(w, "class ActorAgentBinding")
    w.symbol(actor)
    w.symbol(played_by)
    w.end_block()


def chore_file(c):
    w = ms.Writer()
    chore(w, c)
    return w.stream()


# ---- the chore fixtures

SUB = {"name": "sub.chore", "length": 1.5, "agents": [{"name": "Host"}]}

FULL = {
    "name": "greet", "flags": 4 | 8, "length": 4.0, "editor": {"Note": ("String", "draft")},
    "scene": "adv_room.scene", "delay": 3, "sync": "line 7",
    "resources": [
        {"name": "wave.anm", "length": 3.0, "priority": 5, "flags": 4, "group": "arms",
         "blocks": [(0.0, 1.5, False, 1.0), (2.0, 4.0, True, 0.5)], "include": {"arms": 0.75, "legs": 0.25},
         "props": {"Volume": ("float", 0.5)}, "aastatus": 2},
        {"name": "lamp", "handle": "", "agent": True, "priority": 7},
        {"name": "music.anm", "enabled": False, "nopose": True, "graphs": True, "properties": True,
         "groups": True, "empty_graphs": False},
    ],
    "agents": [
        {"name": "lamp", "flags": 2, "resources": [0, 1],
         "attachment": (True, "table", "top", (1.0, 2.0, 3.0), (0.0, 0.0, 0.5, 0.75), False, True),
         "binding": ("Ann", "lamp")},
        {"name": "Host", "resources": [2, 0]},
    ],
}


def embedded_chore(version):
    return {"name": "outer", "length": 2.0, "resources": [
        {"name": "sub.chore", "version": version, "handle": "",
         "embedded": ("class Chore", "class Chore", lambda w: chore(w, SUB))}],
        "agents": [{"name": "Host", "resources": [0]}]}


def chore_case(name):
    if name == "full":
        return FULL
    if name == "empty":
        return {"name": "empty", "length": 1.0}
    if name == "embedded-v1":
        return embedded_chore(1)
    if name == "embedded-v0":
        return embedded_chore(0)
    if name == "embedded-agent":
        return {"name": "outer", "resources": [
            {"name": "lamp", "handle": "", "agent": True,
             "embedded": ("class Chore", "class Chore", lambda w: chore(w, SUB))}]}
    if name == "plain-track":
        return {"name": "outer", "resources": [{"name": "gone.chore"}]}
    raise SystemExit("unknown chore case " + name)


# ---- actor-to-agent maps

def aam_file(keys, actors, parents=()):
    w = ms.Writer()
    record(w, "class ActorAgentMapper")
    w.begin_block()
    ps.write_body(w, ps.PropSet(keys, parents=parents, flags=0x40))
    w.end_block()
    w.begin_block()
    w.scalar("i", len(actors))
    for a in sorted(actors):
        w.string(a)
    w.end_block()
    return w.stream()


AAM = {
    "cast": ({"Ann": ("String", "lamp"), "Bob": ("String", "chair"), "Odd": ("int", 3)}, ["Ann", "Host"], ()),
    "parent": ({"Own": ("String", "stool")}, [], ("aam_parent.prop",)),
}


def aam_case(name):
    if name == "parent-prop":  # the parent set of the "parent" map
        return ps.write_file(ps.PropSet({"Pat": ("String", "table")}))
    keys, actors, parents = AAM[name]
    return aam_file(keys, actors, parents)


def seeds(chore_folder, aam_folder):
    out = {}
    for name in ("full", "empty", "embedded-v1", "embedded-v0", "embedded-agent"):
        out[(chore_folder, name + ".chore")] = chore_file(chore_case(name))
    data = out[(chore_folder, "full.chore")]
    out[(chore_folder, "cut.chore")] = data[: len(data) // 2]
    # The resource count inflated (the first 32-bit 3 of the body).
    body = 8 + 12 * data[4]
    out[(chore_folder, "huge-count.chore")] = data[:body] + data[body:].replace(
        struct.pack("<i", 3), struct.pack("<i", 0x7FFFFFF), 1)
    for name in AAM:
        out[(aam_folder, name + ".aam")] = aam_case(name)
    for (folder, name), data in out.items():
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


# ---- reading what the engine writes

CLASSES = ("class Chore", "class ChoreResource", "class ChoreAgent", "class ChoreAgent::Attachment",
           "class ActorAgentBinding", "class Animation", "class Flags", "struct ChoreResource::Block")


def _text(r):
    return r.string().decode("latin-1")


def _in_block(r, fn):
    r.begin_block()
    value = fn(r)
    r.end_block()
    return value


def _mark(r):
    if r.take(1) != b"0":
        raise ms.FormatError("a dependency or tool mark other than none at %d" % (r.pos - 1))


def _props(r):
    parsed = ps.Parsed()
    ps.read_body(r, parsed)
    return parsed


def _control_animation(r):
    version = r.scalar("i")
    r.scalar("i")  # flags
    name = r.symbol()
    r.scalar("f")
    r.scalar("f")
    _in_block(r, _mark)
    if _in_block(r, lambda r: r.u32()) != 0:
        raise ms.FormatError("the engine writes no animation values")
    return version, name


def read_resource(r):
    t = {"version": r.scalar("i"), "name": _in_block(r, _text), "length": r.scalar("f"),
         "priority": r.scalar("i"), "flags": r.scalar("i"), "group": _in_block(r, _text),
         "handle": _in_block(r, _text)}
    t["control_version"], t["control"] = _in_block(r, _control_animation)

    def blocks(r):
        return [(r.scalar("f"), r.scalar("f"), r.bool(), r.scalar("f")) for _ in range(r.u32())]
    t["blocks"] = _in_block(r, blocks)
    for key in ("nopose", "embedded_flag", "enabled", "agent", "graphs", "empty_graphs", "properties", "groups"):
        t[key] = r.bool()
    parsed = _in_block(r, _props)
    t["props_flags"], t["props_keys"] = parsed.flags, len(parsed.keys)

    def include(r):
        return {_text(r): r.scalar("f") for _ in range(r.u32())}
    t["include"] = _in_block(r, include)
    t["aastatus"] = r.scalar("i")
    if t["embedded_flag"]:
        raise ms.FormatError("embedded tracks are not read here")
    return t


def read_agent(r):
    a = {"name": _in_block(r, _text), "flags": r.scalar("i")}
    a["resources"] = _in_block(r, lambda r: [r.scalar("i") for _ in range(r.u32())])

    def attachment(r):
        return (r.bool(), _in_block(r, _text), _in_block(r, _text), tuple(r.scalar("f") for _ in range(3)),
                tuple(r.scalar("f") for _ in range(4)), r.bool(), r.bool())
    a["attachment"] = _in_block(r, attachment)
    a["binding"] = _in_block(r, lambda r: (r.symbol(), r.symbol()))
    return a


def read_chore(data):
    """The fields of a chore file without embedded tracks, as a dict shaped
    like the writer's input (hashes for Symbols); FormatError when the
    bytes do not follow the layout, or its version records disagree with
    the registry's."""
    r = ms.Reader(data)
    known = {ms.type_hash(raw): crc(ms.normalise(raw)) for raw in CLASSES}
    for key, value in r.versions:
        if key in known and known[key] != value:
            raise ms.FormatError("version record %016x is %08x, not %08x" % (key, value, known[key]))
    c = {"name": _in_block(r, _text), "flags": r.scalar("i"), "length": r.scalar("f")}
    counts = r.scalar("i"), r.scalar("i")
    parsed = _in_block(r, _props)
    c["editor_flags"], c["editor_keys"] = parsed.flags, len(parsed.keys)
    c["scene"] = _in_block(r, _text)
    c["delay"] = r.scalar("i")
    c["sync"] = r.symbol()
    _in_block(r, _mark)
    _in_block(r, _mark)
    if min(counts) < 0 or sum(counts) > len(data):
        raise ms.FormatError("track counts %d, %d" % counts)
    c["resources"] = [read_resource(r) for _ in range(counts[0])]
    c["agents"] = [read_agent(r) for _ in range(counts[1])]
    if not r.at_end():
        raise ms.FormatError("%d bytes after the chore" % (len(r.data) - r.pos))
    return c


def describe(value, prefix=""):
    """One "path value" line per field; floats as %.9g, hashes in hex."""
    if isinstance(value, dict):
        return [line for k, v in value.items() for line in describe(v, prefix + k + ".")]
    if isinstance(value, (list, tuple)):
        return [line for i, v in enumerate(value) for line in describe(v, prefix + str(i) + ".")]
    if isinstance(value, bool):
        text = str(int(value))
    elif isinstance(value, float):
        text = "%.9g" % value
    elif isinstance(value, int) and value > 0xFFFFFFFF:
        text = "%016x" % value
    else:
        text = str(value)
    return [prefix[:-1] + " " + text]


def main(argv):
    if len(argv) == 3 and argv[1] == "chore":
        print("file " + chore_file(chore_case(argv[2])).hex())
        return 0
    if len(argv) == 3 and argv[1] == "aam":
        print("file " + aam_case(argv[2]).hex())
        return 0
    if len(argv) == 2 and argv[1] == "read":
        for line in describe(read_chore(bytes.fromhex(sys.stdin.read().strip()))):
            print(line)
        return 0
    if len(argv) == 4 and argv[1] == "seeds":
        seeds(argv[2], argv[3])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
