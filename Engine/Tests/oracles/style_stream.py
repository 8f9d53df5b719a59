#!/usr/bin/env python3
"""Style guides (".style"), style-guide override maps (".sgm") and style
guide references, written from the stored layouts alone on the plain
meta-stream writer (metastream.py), the property-set body
(propset_stream.py) and the version rule of the registry oracle.

A style guide body: the member pass (Baseclass_UID::Generator,
Baseclass_ActingOverridablePropOwner, mDefPaletteClassID,
mbGeneratesLookAts, mFlags, mPaletteClasses, mDefPaletteClassIndex); in the
new layout (mFlags bit 1) a class count and the class bodies follow.
The overridable-values block: the marker 0xBEEFF00D, the owner's member
pass (mSerializationFlags: 1 when no set follows), then the set. A class
body: its member pass (Baseclass_UID::Generator, Baseclass_UID::Owner,
the values block, mName, mAlternateNames, mDefaultPaletteGroupID, mFlags,
mInstantChange), a palette count and the palettes, a group count and the
groups. A palette: its member pass (the values block, Baseclass_UID::Owner,
mName, mActiveDuring, mTimeBetweenActions, mFirstActionDelayRange,
mSpilloutBufPreRange, mSpilloutBufPostRange, mGroupMembershipUID, mFlags,
mFirstActionEndRel, mOverrunAllowed, mDisableAct, mJunket), a resource
count and the resources (the values block, mResource). A group: its member
pass (Baseclass_UID::Owner, mName, mIdle, mTalkingIdle, mMumbleMouth,
mWeight, mTransitionIn, mTransitionOut, mIdleTransitionTimeOverride, then
mTransitionN, mTransitionInN, mCenterOffsetN for N = 1 .. 5). An
animation-or-chore value is its two handles (animation, chore), each its
resource name.

  style_stream.py file CASE   prints "file <hex>" (CASE: new, old, a repair
                              case of REPAIRS, sgm, ref-legacy, ref-plain)
  style_stream.py choices N COUNT SEED   the first COUNT resource indices a
                              palette of N resources chooses after the
                              runtime generator is seeded with SEED
  style_stream.py seeds DIR   fuzz seeds of the three readers
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metastream as ms  # noqa: E402
import propset_stream as ps  # noqa: E402
from chore_stream import block, flags, record  # noqa: E402

COUNT_AT = {}  # fixture case -> body offset of its class count
MARKER = 0xBEEFF00D


def string(w, text):
    block(w, lambda w: w.string(text))


def flags(w, value):
    record(w, "class Flags")
    w.scalar("i", value)


def uid(w, kind, value):
    block(w, lambda w: (record(w, "class UID::" + kind), w.scalar("i", value)))


def values_block(w, keys, before_marker=False):
    """keys: None (no set) or {key: (type, value)}; before_marker: the
    older form, the set alone."""
    def body(w):
        if before_marker:
            ps.write_body(w, ps.PropSet(keys))
            return
        w.scalar("I", MARKER)
        record(w, "class ActingOverridablePropOwner")
        flags(w, 0 if keys else 1)
        if keys:
            ps.write_body(w, ps.PropSet(keys))
    block(w, body)


def anim_or_chore(w, name):
    def body(w):
        record(w, "class AnimOrChore")
        string(w, name if name.endswith(".anm") else "")
        string(w, name if name.endswith(".chore") else "")
    block(w, body)


def enum(w, raw, value):
    block(w, lambda w: (record(w, raw), w.scalar("i", value)))


def trange(w, lo, hi):
    block(w, lambda w: (record(w, "class TRange<float>"), w.scalar("f", lo), w.scalar("f", hi)))


def resource(w, r):
    record(w, "class ActingResource")
    values_block(w, r.get("values"), r.get("before_marker", False))
    anim_or_chore(w, r["name"])


def palette(w, p):
    record(w, "class ActingPalette")
    values_block(w, p.get("values"))
    uid(w, "Owner", p["id"])
    string(w, p.get("name", "please enter palette name"))
    enum(w, "class ActingPalette::EnumActiveDuring", p.get("active", 2))
    for lo, hi in p.get("ranges", [(2.0, 10.0), (0.0, 1.0), (0.0, 0.0), (0.0, 0.0)]):
        trange(w, lo, hi)
    w.scalar("i", p["group"])
    flags(w, 1)
    enum(w, "class ActingPalette::EnumEndRelativeTo", p.get("endrel", 1))
    w.scalar("i", p.get("overrun", 1))
    w.scalar("i", p.get("disable", 0))
    w.scalar("i", p.get("junket", 0))
    w.scalar("I", len(p.get("resources", [])))
    for r in p.get("resources", []):
        resource(w, r)


def group(w, g):
    record(w, "class ActingPaletteGroup")
    uid(w, "Owner", g["id"])
    string(w, g["name"])
    for key in ("idle", "talking", "mumble"):
        anim_or_chore(w, g.get(key, ""))
    w.scalar("f", g.get("weight", 1.0))
    anim_or_chore(w, g.get("in", ""))
    anim_or_chore(w, g.get("out", ""))
    w.scalar("f", g.get("override", -1.0))
    for i in range(5):
        name, trans, offset = g.get("transitions", [("", "", 0.0)] * 5)[i]
        string(w, name)
        anim_or_chore(w, trans)
        w.scalar("f", offset)


def palette_class(w, c):
    record(w, "class ActingPaletteClass")
    uid(w, "Generator", c["next"])
    uid(w, "Owner", c["id"])
    values_block(w, c.get("values"))
    string(w, c["name"])
    names = c.get("alternates", [])
    block(w, lambda w: (w.scalar("I", len(names)), [w.string(n) for n in names]))
    w.scalar("i", c["defgroup"])
    flags(w, 1 if c.get("layout", 1) else 0)
    w.bool(c.get("instant", False))
    w.scalar("I", len(c.get("palettes", [])))
    for p in c.get("palettes", []):
        palette(w, p)
    w.scalar("I", len(c.get("groups", [])))
    for g in c.get("groups", []):
        group(w, g)


GUIDE_KEYS = {
    "Priority": ("int", 30),
    "Fade Time": ("float", 0.25),
    "Pre-Delay": ("float", 0.0),
    "Post-Delay": ("float", 0.0),
    "Scale Range": ("TRange<float>", (1.0, 1.0)),
    "Blending": ("EnumeTangentModes", 4),
    "Contribution Range": ("TRange<float>", (1.0, 1.0)),
    "Resource Groups": ("ResourceGroups", []),
}


def guide(w, g):
    """g["old"]: the older layout (classes inside mPaletteClasses)."""
    old = g.get("old", False)
    record(w, "class StyleGuide")
    uid(w, "Generator", g["next"])
    values_block(w, g.get("values", GUIDE_KEYS))
    w.scalar("i", g["default"])
    w.bool(g.get("lookats", True))
    flags(w, 0 if old else 1)
    classes = g.get("classes", [])
    def legacy(w):
        if old:
            COUNT_AT[g.get("case")] = len(w.body)
        w.scalar("I", len(classes) if old else 0)
        if old:
            for c in classes:
                palette_class(w, c)
    block(w, legacy)
    w.scalar("i", g.get("index", -1))
    if not old:
        COUNT_AT[g.get("case")] = len(w.body)
        w.scalar("I", len(classes))
        for c in classes:
            palette_class(w, c)


def guide_file(g):
    w = ms.Writer()
    guide(w, g)
    return w.stream()


# ---- fixtures

HAPPY = {
    "next": 9, "id": 3, "name": "Happy", "alternates": ["Glad", "Cheery"], "defgroup": 5,
    "values": {"Fade Time": ("float", 0.5)},
    "palettes": [
        {"id": 2, "name": "wave", "active": 1, "group": 6, "junket": 7,
         "ranges": [(1.0, 3.0), (0.25, 0.75), (0.5, 0.5), (0.0, 2.0)], "endrel": 3, "overrun": 0, "disable": 1,
         "resources": [{"name": "wave.anm"}, {"name": "nod.chore", "values": {"Priority": ("int", 40)}}]},
        {"id": 4, "name": "shrug", "group": 5, "values": {"Pre-Delay": ("float", 1.5)}, "resources": []},
    ],
    "groups": [
        {"id": 5, "name": "Default", "idle": "happy_idle.anm", "talking": "talk.chore", "mumble": "mumble.anm",
         "in": "in.anm", "out": "out.chore", "override": 0.75,
         "transitions": [("Sad", "to_sad.anm", 0.25), ("", "", 0.0), ("Angry", "to_angry.chore", -1.5),
                         ("", "", 0.0), ("Calm", "", 2.0)]},
        {"id": 6, "name": "Bouncy", "weight": 2.5},
    ],
}
SAD = {"next": 2, "id": 4, "name": "Sad", "defgroup": 1, "instant": True, "groups": [{"id": 1, "name": "Default"}]}
NEW = {"next": 7, "default": 3, "lookats": False, "classes": [HAPPY, SAD]}
OLD = {"next": 5, "default": -1, "old": True, "index": 1,
       "classes": [dict(SAD, layout=0), dict(HAPPY, layout=0)]}


def repair(name):
    """The repair cases: a guide that each repair step changes."""
    happy = {"next": 9, "id": 3, "name": "Happy", "defgroup": 5,
             "palettes": [{"id": 2, "name": "wave", "group": 5}], "groups": [{"id": 5, "name": "Default"}]}
    sad = {"next": 2, "id": 4, "name": "Sad", "defgroup": 1, "groups": [{"id": 1, "name": "Default"}]}
    g = {"next": 7, "default": 3, "classes": [happy, sad]}
    if name == "class-id":
        happy["id"] = 0
        g["default"] = 4
    elif name == "palette-id":
        happy["palettes"][0]["id"] = -1
    elif name == "group-id":
        happy["groups"].append({"id": 0, "name": "Lost"})
    elif name == "default-index":
        g["index"] = 5
    elif name == "no-default-class":
        g["default"] = 42
    elif name == "no-groups":
        sad["groups"] = []
        sad["defgroup"] = -1
    elif name == "no-default-group":
        happy["defgroup"] = 11
    elif name == "missing-group":
        happy["palettes"][0]["group"] = 13
    elif name == "no-classes":
        g["classes"] = []
        g["default"] = 8
    return g


REPAIRS = ["class-id", "palette-id", "group-id", "default-index", "no-default-class", "no-groups",
           "no-default-group", "missing-group", "no-classes"]


def sgm_file(entries):
    """A map of guide names to guide names, in key order."""
    w = ms.Writer()
    record(w, "class StyleGuideMapper")
    def body(w):
        w.scalar("I", len(entries))
        for key, value in sorted(entries.items()):
            w.string(key)
            w.string(value)
    block(w, body)
    return w.stream()


def ref_file(name, class_id, group_id, index, used=()):
    w = ms.Writer()
    record(w, "class StyleGuideRef")
    string(w, name)
    w.scalar("i", class_id)
    w.scalar("i", group_id)
    w.bool(False)
    w.scalar("i", index)
    block(w, lambda w: (w.scalar("I", len(used)), [w.bool(b) for b in used]))
    return w.stream()


def case_file(case):
    if case == "new":
        return guide_file(dict(NEW, case=case))
    if case == "old":
        return guide_file(dict(OLD, case=case))
    if case in REPAIRS:
        return guide_file(dict(repair(case), case=case))
    if case.startswith("resource-"):
        w = ms.Writer()
        resource(w, {"name": "nod.chore", "values": None if case == "resource-empty" else {"Fade Time": ("float", 0.5)},
                     "before_marker": case == "resource-old"})
        return w.stream()
    if case == "sgm":
        return sgm_file({"a.style": "b.style", "c.style": "a.style"})
    if case == "ref-legacy":
        return ref_file("two.style", -1, 6, 2, (True, False, True))
    if case == "ref-plain":
        return ref_file("two.style", 4, -1, -1)
    raise SystemExit("unknown case " + case)


def seeds(folder):
    """Each reader's fixtures behind the fuzz target's selector byte (0 a
    guide, 1 a map, 2 a reference): whole, cut short, and with a count
    inflated."""
    def put(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    for selector, case in ((0, "new"), (0, "old"), (0, "no-groups"), (1, "sgm"), (2, "ref-legacy")):
        data = case_file(case)
        put("%d-%s" % (selector, case), bytes([selector]) + data)
        put("%d-%s-cut" % (selector, case), bytes([selector]) + data[:len(data) * 2 // 3])
        body = ms.Reader(data).pos
        # A count inflated: the guide's class count (new layout) or legacy
        # class count, the map's entry count, the reference's flag count.
        if selector == 0:
            at = body + COUNT_AT[case]
        elif selector == 1:
            at = body + 4
        else:
            at = len(data) - 4 - 3
        inflated = bytearray(data)
        struct.pack_into("<I", inflated, at, 0x7FFFFFF0)
        put("%d-%s-count-inflated" % (selector, case), bytes([selector]) + bytes(inflated))


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def choices(n, count, seed):
    """The indices a palette of n resources answers, each choice marked
    used, after the runtime generator (state * 214013 + 2531011, draw bits
    16..30) was seeded: open indices in list order, the last choice left
    out when a cycle starts, position int(f32(f32(m * r) / 32767)) capped:
    the product first (m * r is exact in double, and its float32 rounding
    is the single-precision product)."""
    state, used, last, out = seed, set(), -1, []
    for _ in range(count):
        while True:
            open_ = [i for i in range(n) if i not in used]
            if len(open_) == n and n > 1 and last in open_:
                open_.remove(last)
            if open_:
                break
            used.clear()
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        r = (state >> 16) & 32767
        p = min(int(f32(f32(len(open_) * r) / f32(32767.0))), len(open_) - 1)
        last = open_[p]
        used.add(last)
        out.append(last)
    return out


def main(argv):
    if len(argv) == 5 and argv[1] == "choices":
        print(" ".join(str(i) for i in choices(int(argv[2]), int(argv[3]), int(argv[4]))))
        return 0
    if len(argv) == 3 and argv[1] == "file":
        print("file " + case_file(argv[2]).hex())
        return 0
    if len(argv) == 3 and argv[1] == "seeds":
        seeds(argv[2])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
