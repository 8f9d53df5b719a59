#!/usr/bin/env python3
"""Independent writer and reader of scene files (".scene"), written from the
description of the scene body alone, on top of metastream.py (the stream)
and propset_stream.py (the agents' property sets).

A scene body, in stream order (the Scene class is written in blocks; each
member goes in a block of its own unless it or its type is written
without one):
  mbHidden              bool (no block)
  mName                 a block holding a String
  mReferencedScenes     a block: 32-bit count, then each scene's resource
                        name as a String
  mbAfterEffectEnabled  bool
  mGlowClearColor       Color: r, g, b, a as floats (no blocks)
  mb2DShadowEnabled     bool
  m2DShadowSize, m2DShadowCIntensity, m2DShadowBIntensity, m2DShadowZMin,
  m2DShadowZMax         floats
  mFXColorActive        bool
  mFXColor              Color
  mFXColorOpacity       float
  mFXLevelsActive       bool
  mFXLevelsBlack, mFXLevelsWhite, mFXLevelsIntensity   floats
  the agent list        a block: 32-bit count, then per agent info a block
                        holding mAgentName (a String) and a block holding
                        mAgentSceneProps (a property-set body)
The scene's time scale, active flag and agent list member, and the agent
info's agent pointer, are described but never stored.

Version CRCs follow metastream.version_crc: Scene (blocked; the stored
members above), Scene::AgentInfo (blocked; mAgentName, mAgentSceneProps),
Color (not blocked; r, g, b, a), DCArray<HandleLock<Scene>> (blocked; its
container base and its size and capacity words).

Reading a scene drops every agent info whose "Scene: Transient" is true
(here: an own key; the fixtures give no parents that hold it).

  scene_stream.py write-all     one block of lines per fixture:
      FIXTURE name hex          the file as given to the engine
      INFOS name a,b,...        the infos the engine keeps, in list order
      COUNTAT name offset       where the file's agent count lies
  scene_stream.py check-all     reads "name hex" lines (files the engine
      wrote) and prints "name ok" when each holds its fixture's scene with
      its transient infos dropped, else the difference
  scene_stream.py dump FILE     prints the scene a file holds
  scene_stream.py summary FILE  the scene as the engine keeps it, in the
      lines the engine test prints of a loaded scene: "SCENE name hidden",
      then per kept info "AGENT name x y z parents" (the start position's
      float bits, parents joined by ",", "-" when none)
  scene_stream.py seeds DIR SELECTOR   the fixtures, whole, cut short and
      with the agent count inflated, each behind the selector byte the
      engine-type fuzz target reads (the Scene's place in its type list)
"""
import sys

import metastream as ms
import propset_stream as ps
from crc64 import symbol

COLOR_CRC = ps.COLOR_CRC
REFERENCES_CRC = ms.version_crc(True, [("Baseclass_ContainerInterface", ms.CONTAINER_BASE_CRC),
                                       ("mSize", ms.SCALAR_CRC), ("mCapacity", ms.SCALAR_CRC)])
AGENT_INFO_CRC = ms.version_crc(True, [("mAgentName", ms.STRING_CRC), ("mAgentSceneProps", ps.PROPSET_CRC)])
SCENE_CRC = ms.version_crc(True, [
    ("mbHidden", ms.SCALAR_CRC), ("mName", ms.STRING_CRC), ("mReferencedScenes", REFERENCES_CRC),
    ("mbAfterEffectEnabled", ms.SCALAR_CRC), ("mGlowClearColor", COLOR_CRC), ("mb2DShadowEnabled", ms.SCALAR_CRC),
    ("m2DShadowSize", ms.SCALAR_CRC), ("m2DShadowCIntensity", ms.SCALAR_CRC), ("m2DShadowBIntensity", ms.SCALAR_CRC),
    ("m2DShadowZMin", ms.SCALAR_CRC), ("m2DShadowZMax", ms.SCALAR_CRC), ("mFXColorActive", ms.SCALAR_CRC),
    ("mFXColor", COLOR_CRC), ("mFXColorOpacity", ms.SCALAR_CRC), ("mFXLevelsActive", ms.SCALAR_CRC),
    ("mFXLevelsBlack", ms.SCALAR_CRC), ("mFXLevelsWhite", ms.SCALAR_CRC), ("mFXLevelsIntensity", ms.SCALAR_CRC)])

TRANSIENT = symbol("Scene: Transient")
BLACK = (0.0, 0.0, 0.0, 1.0)


class SceneFile:
    """agents: [(name, PropSet)] in list order; settings as named here."""

    def __init__(self, name, agents=(), references=(), hidden=False, after_effect=False, glow=BLACK,
                 shadow=(False, 0.0, 0.0, 0.0, 0.0, 0.0), fx_color=(False, BLACK, 0.0), fx_levels=(False, 0.0, 0.0, 0.0)):
        self.name = name
        self.agents = list(agents)
        self.references = list(references)
        self.hidden = hidden
        self.after_effect = after_effect
        self.glow = glow
        self.shadow = shadow
        self.fx_color = fx_color
        self.fx_levels = fx_levels

    def describe(self):
        """Every stored field, floats as their single-precision bits."""
        f = ps.f32_bits
        agents = []
        for name, props in self.agents:
            keys = sorted((symbol(k) if isinstance(k, str) else k, t, ps.BY_NAME[t].text(v))
                          for k, (t, v) in props.keys.items())
            agents.append((name, props.version, props.flags, list(props.parents), keys))
        return {
            "name": self.name, "hidden": self.hidden, "references": self.references,
            "after_effect": self.after_effect, "glow": [f(c) for c in self.glow],
            "shadow": [self.shadow[0]] + [f(v) for v in self.shadow[1:]],
            "fx_color": [self.fx_color[0], [f(c) for c in self.fx_color[1]], f(self.fx_color[2])],
            "fx_levels": [self.fx_levels[0]] + [f(v) for v in self.fx_levels[1:]],
            "agents": agents,
        }


def _color(w, c):
    w.add_version("class Color", COLOR_CRC)
    for v in c:
        w.scalar("f", v)


def _write(s):
    """The file and the offset of its agent count."""
    w = ms.Writer()
    w.add_version("class Scene", SCENE_CRC)
    w.bool(s.hidden)
    w.begin_block()
    w.string(s.name)
    w.end_block()
    w.begin_block()
    w.scalar("I", len(s.references))
    for r in s.references:
        w.string(r)
    w.end_block()
    w.bool(s.after_effect)
    _color(w, s.glow)
    w.bool(s.shadow[0])
    for v in s.shadow[1:]:
        w.scalar("f", v)
    w.bool(s.fx_color[0])
    _color(w, s.fx_color[1])
    w.scalar("f", s.fx_color[2])
    w.bool(s.fx_levels[0])
    for v in s.fx_levels[1:]:
        w.scalar("f", v)
    w.begin_block()
    count_at = len(w.body)
    w.scalar("I", len(s.agents))
    for name, props in s.agents:
        w.add_version("class Scene::AgentInfo", AGENT_INFO_CRC)
        w.begin_block()
        w.string(name)
        w.end_block()
        w.begin_block()
        ps.write_body(w, props)
        w.end_block()
    w.end_block()
    data = w.stream()
    return data, len(data) - len(w.body) + count_at


def write_file(s):
    return _write(s)[0]


def _read_color(r):
    return tuple(r.scalar("f") for _ in range(4))


def read_file(data):
    r = ms.Reader(data)
    hidden = r.bool()
    r.begin_block()
    name = r.string().decode("latin-1")
    r.end_block()
    r.begin_block()
    references = [r.string().decode("latin-1") for _ in range(r.u32())]
    r.end_block()
    after_effect = r.bool()
    glow = _read_color(r)
    shadow = (r.bool(),) + tuple(r.scalar("f") for _ in range(5))
    fx_color = (r.bool(), _read_color(r), r.scalar("f"))
    fx_levels = (r.bool(),) + tuple(r.scalar("f") for _ in range(3))
    agents = []
    r.begin_block()
    for _ in range(r.u32()):
        r.begin_block()
        agent = r.string().decode("latin-1")
        r.end_block()
        r.begin_block()
        parsed = ps.Parsed()
        ps.read_body(r, parsed)
        r.end_block()
        props = ps.PropSet({}, parsed.parents, parsed.flags, parsed.version)
        props.keys = dict(parsed.keys)  # keyed by Symbol
        agents.append((agent, props))
    r.end_block()
    if not r.at_end():
        raise ms.FormatError("%d bytes after the scene" % (len(r.data) - r.pos))
    return SceneFile(name, agents, references, hidden, after_effect, glow, shadow, fx_color, fx_levels)


def kept(s):
    """The scene as the engine keeps it after reading: transient infos gone."""
    out = SceneFile(s.name, [], s.references, s.hidden, s.after_effect, s.glow, s.shadow, s.fx_color, s.fx_levels)
    for name, props in s.agents:
        transient = [v for k, (t, v) in props.keys.items() if t == "bool" and
                     (symbol(k) if isinstance(k, str) else k) == TRANSIENT]
        if not (transient and transient[0]):
            out.agents.append((name, props))
    return out


def _scene_keys(position=(0.0, 0.0, 0.0), rotation=(0.0, 0.0, 0.0, 1.0), visible=True, transient=False,
                attached=False, attach_agent="", attach_node=0):
    return {
        "Scene: Start Position": ("Vector3", position),
        "Scene: Start Quaterion": ("Quaternion", rotation),
        "Scene: Start Visibility": ("bool", visible),
        "Scene: Transient": ("bool", transient),
        "Scene: Attached": ("bool", attached),
        "Scene: Attach Agent": ("String", attach_agent),
        "Scene: Attach Node": ("Symbol", attach_node),
    }


def fixtures():
    """(name, SceneFile) pairs."""
    lamp_keys = _scene_keys((0.0, 1.0, 0.0), attached=True, attach_agent="Door", attach_node="door")
    lamp_keys["Lamp Color"] = ("Color", (1.0, 0.5, 0.25, 1.0))
    room = SceneFile(
        "Room.scene",
        [("Room.scene", ps.PropSet(_scene_keys(), ["module_scene.prop"])),
         ("Door", ps.PropSet(_scene_keys((1.0, 2.0, 3.0), (0.0, 0.70710677, 0.0, 0.70710677)),
                             ["door_prop.prop", "module_selectable.prop"])),
         ("ghost", ps.PropSet(_scene_keys(transient=True))),
         ("DOOR", ps.PropSet(_scene_keys((9.0, 9.0, 9.0), visible=False))),
         # A transient info ahead of a kept one of the same name.
         ("LAMP", ps.PropSet(_scene_keys(transient=True))),
         ("lamp", ps.PropSet(lamp_keys, ["lamp_prop.prop"]))],
        ["hall.scene", "garden.scene"], hidden=True, after_effect=True, glow=(0.25, 0.5, 0.75, 1.0),
        shadow=(True, 2.5, 0.5, 0.75, -1.0, 10.0), fx_color=(True, (1.0, 0.0, 0.0, 0.5), 0.25),
        fx_levels=(True, 0.125, 0.875, 1.5))
    empty = SceneFile("Empty.scene")
    return [("room", room), ("empty", empty)]


def write_all():
    for name, s in fixtures():
        print("FIXTURE %s %s" % (name, write_file(s).hex()))
        print("INFOS %s %s" % (name, ",".join(a for a, _ in kept(s).agents) or "-"))
        print("COUNTAT %s %d" % (name, _write(s)[1]))


def _canonical(s):
    """Both sides as the engine writes them back: property sets in their
    canonical form (written at version 1 at least), keys by Symbol."""
    d = s.describe()
    d["agents"] = [(name, max(1, version), flags, parents, keys) for name, version, flags, parents, keys in d["agents"]]
    return d


def check_all(lines):
    wanted = dict(fixtures())
    for line in lines:
        parts = line.split()
        if len(parts) != 2:
            continue
        name, data = parts
        try:
            got = _canonical(read_file(bytes.fromhex(data)))
        except ms.FormatError as e:
            print("%s unreadable: %s" % (name, e))
            continue
        expected = _canonical(read_file(write_file(kept(wanted[name]))))
        if got == expected:
            print("%s ok" % name)
            continue
        for field in expected:
            if got[field] != expected[field]:
                print("%s differs in %s: %r != %r" % (name, field, got[field], expected[field]))


def dump(path):
    with open(path, "rb") as f:
        s = read_file(f.read())
    for field, value in s.describe().items():
        if field == "agents":
            for agent in value:
                print("agent %r version %d flags %#x parents %r" % agent[:4])
                for key in agent[4]:
                    print("  key %016x %s %s" % key)
        else:
            print("%s %r" % (field, value))


START_POSITION = symbol("Scene: Start Position")


def summary(path):
    # The engine writes scene files scrambled; the plain form reads alike.
    from save_stream import unscramble
    with open(path, "rb") as f:
        s = kept(read_file(unscramble(f.read())))
    print("SCENE %s %d" % (s.name, int(s.hidden)))
    for name, props in s.agents:
        position = [v for k, (t, v) in props.keys.items()
                    if (symbol(k) if isinstance(k, str) else k) == START_POSITION][0]
        print("AGENT %s %s %s" % (name, " ".join("%08x" % ps.f32_bits(c) for c in position),
                                   ",".join(props.parents) or "-"))


def seeds(folder, selector):
    for name, s in fixtures():
        ms.write_fuzz_seeds(folder, "scene", selector, name, *_write(s), "agents")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "seeds":
        seeds(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "summary":
        summary(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1:] == ["write-all"]:
        write_all()
    elif sys.argv[1:] == ["check-all"]:
        check_all(sys.stdin.read().splitlines())
    else:
        sys.exit(__doc__)
