#!/usr/bin/env python3
"""Dialog nodes in meta streams, written and read from the node layouts
alone (on metastream.py, the rule layout of rules_stream.py and the note
layout of note_fixture.py), as a test oracle.

Every node is written as its root object, member by member (a member goes in
a block unless its type is written without one). The DlgNode part: its id
owner, visibility conditions (no rule), object properties (no sets), task
owner, the two links, name, flags and chain-context type. A child set is a
32-bit count, then per child the Symbol of its class name and the child's
members; a condition set the same with conditions. The chore node writes its
own members before its DlgNode part; the exchange writes priority, chore,
node part and entries, then (no block) its notes when flag 0x1 is set and
its lines when 0x2 is: a note collection is its generator, a 32-bit note
count and each note (members, entry count, entries); a line collection its
generator and the map of lines (count, then key and line per entry).

  dlg_nodes.py write-all     one line per fixture: "NAME HEX"
  dlg_nodes.py check-all     reads "NAME HEX" lines; prints "NAME ok" when the
                             stream holds that fixture's values, else the
                             difference
  dlg_nodes.py seeds DIR     the fixtures, whole and cut short, behind the
                             selector bytes of the engine-type fuzz target
                             (its corpus folder DIR, where the seed tool's
                             "N-new" seeds name each selector's type)
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import core_type_fixtures as ct  # noqa: E402
import metastream as ms  # noqa: E402
import metastream_fixtures as fx  # noqa: E402
import note_fixture as nf  # noqa: E402
import rules_stream as rs  # noqa: E402
from crc64 import symbol  # noqa: E402

INT, FLOAT, BOOL, TEXT, SYM = fx.INT, fx.FLOAT, fx.Bool(), fx.Text(), fx.Sym()
ULONG = fx.Scalar("I")
FLAGS = ct.FLAGS


def cls(raw, members):
    return fx.Class(raw, [(n, t, False) for n, t in members])


class Handle:
    blocked = True
    crc = ms.version_crc(True, [("Baseclass_HandleBase", ms.BLOCKED_EMPTY_CRC)])

    def write(self, w, name):
        w.string(name)

    def read(self, r):
        return r.string().decode("latin-1")


class RuleValue:
    """A Rule, written and read by the rule layout."""
    blocked = True
    crc = rs.RULE_CRC

    def write(self, w, rule):
        rs._write_rule(w, rs.Rule(rule[0], flags=rule[1], category=rule[2]))

    def read(self, r):
        rule = rs._read_rule(r)
        return [rule.name, rule.flags, rule.category]


class ClassList:
    """A child or condition set: count, then per element its class key and
    members; values are (class name, member values) pairs."""
    blocked = True

    def __init__(self, crc):
        self.crc = crc

    def write(self, w, items):
        w.scalar("i", len(items))
        for name, values in items:
            w.symbol(ms.type_hash(name))
            CLASSES[name].write(w, values)

    def read(self, r):
        out = []
        for _ in range(max(r.scalar("i"), 0)):
            key = r.symbol()
            name = next(n for n in CLASSES if ms.type_hash(n) == key)
            out.append((name, CLASSES[name].read(r)))
        return out


def enum(raw):
    return cls(raw, [("mVal", INT)])


OBJID = cls("class DlgObjID", [("mID", SYM)])
ID_OWNER = cls("class DlgObjIDOwner", [("mDlgObjID", OBJID)])
DOWNSTREAM = cls("class DlgDownstreamVisibilityConditions", [("mNodeTypeFlags", FLAGS), ("mMaxNumNodeEvals", INT)])
VIS = cls("class DlgVisibilityConditions", [("mbDiesOff", BOOL), ("mFlags", FLAGS),
                                            ("mDownstreamVisCond", DOWNSTREAM), ("mScriptVisCond", TEXT)])
VIS_OWNER = cls("class DlgVisibilityConditionsOwner", [("mVisCond", VIS)])
PROPS_OWNER = cls("class DlgObjectPropsOwner", [("mDlgObjectProps", cls("class DlgObjectProps", [("mFlags", FLAGS)]))])
TASK = cls("class TaskOwner", [("mTaskID", ULONG)])
LINK = cls("class DlgNodeLink", [("Baseclass_DlgObjIDOwner", ID_OWNER), ("mRequiredCCType", INT)])
NODE = cls("class DlgNode", [("Baseclass_DlgObjIDOwner", ID_OWNER), ("Baseclass_DlgVisibilityConditionsOwner", VIS_OWNER),
                             ("Baseclass_DlgObjectPropsOwner", PROPS_OWNER), ("Baseclass_TaskOwner", TASK),
                             ("mPrev", LINK), ("mNext", LINK), ("mName", SYM), ("mFlags", FLAGS),
                             ("mChainContextTypeID", INT)])
CHAIN_HEAD = cls("class DlgChainHead", [("Baseclass_DlgObjIDOwner", ID_OWNER), ("mLink", LINK)])
CHILD = cls("class DlgChild", [("Baseclass_DlgChainHead", CHAIN_HEAD), ("mName", SYM),
                               ("Baseclass_DlgVisibilityConditionsOwner", VIS_OWNER),
                               ("Baseclass_DlgObjectPropsOwner", PROPS_OWNER)])
CHILDREN = ClassList(ms.version_crc(True, [("mChildren", ms.version_crc(True, [
    ("Baseclass_ContainerInterface", ms.CONTAINER_BASE_CRC), ("mSize", ms.SCALAR_CRC),
    ("mCapacity", ms.SCALAR_CRC)]))]))
CONDITIONS = ClassList(ms.BLOCKED_EMPTY_CRC)
CONDITION = cls("class DlgCondition", [("Baseclass_DlgObjIDOwner", ID_OWNER)])
CRITERIA = cls("class DlgNodeCriteria", [("mTestType", enum("class DlgNodeCriteria::EnumTestT")),
                                         ("mFlagsThreshold", enum("class DlgNodeCriteria::EnumThresholdT")),
                                         ("mCriteriaThreshold", enum("class DlgNodeCriteria::EnumThresholdT")),
                                         ("mDefaultResult", enum("class DlgNodeCriteria::EnumDefaultResultT")),
                                         ("mClassFlags", FLAGS), ("mClassIDs", fx.Set(INT))])
PROXY = cls("class LanguageResProxy", [("mID", ULONG)])
GENERATOR = cls("class UID::Generator", [("miNextUniqueID", INT)])
LINE = cls("class DlgLine", [("Baseclass_UID::Owner", cls("class UID::Owner", [("miUniqueID", INT)])),
                             ("mLangResProxy", PROXY)])
LINES = cls("class DlgLineCollection", [("Baseclass_UID::Generator", GENERATOR), ("mLines", fx.Map(INT, LINE))])
ENTRY = cls("class DlgNodeExchange::Entry", [("mID", INT), ("mType", INT)])


def child_set(raw):
    return cls(raw, [("Baseclass_DlgChildSet", CHILDREN)])


class Notes:
    """A note collection: generator, note count, notes; values are
    (next id, [(note values, [entry values])])."""
    blocked = True

    def write(self, w, value):
        next_id, notes = value
        GENERATOR_OWNER.write(w, [[next_id]])
        w.scalar("I", len(notes))
        for note, entries in notes:
            nf.NOTE.write(w, note)
            w.scalar("i", len(entries))
            for entry in entries:
                nf.ENTRY.write(w, entry)

    def read(self, r):
        next_id = GENERATOR_OWNER.read(r)[0][0]
        notes = []
        for _ in range(r.u32()):
            note = nf.NOTE.read(r)
            notes.append((note, [nf.ENTRY.read(r) for _ in range(r.scalar("i"))]))
        return (next_id, notes)


GENERATOR_OWNER = cls("class NoteCollection", [("Baseclass_UID::Generator", GENERATOR)])


class Exchange:
    """The exchange's members, then its collections as its flags say."""
    blocked = True

    def __init__(self):
        self.members = cls("class DlgNodeExchange", [("mPriority", FLOAT), ("mhChore", Handle()),
                                                     ("Baseclass_DlgNode", NODE), ("mEntries", fx.DCArray(ENTRY))])
        self.crc = self.members.crc

    def write(self, w, values):
        members, notes, lines = values
        self.members.write(w, members)
        flags = members[2][7][0]
        if flags & 1:
            Notes().write(w, notes)
        if flags & 2:
            LINES.write(w, lines)

    def read(self, r):
        members = self.members.read(r)
        flags = members[2][7][0]
        notes = Notes().read(r) if flags & 1 else None
        lines = LINES.read(r) if flags & 2 else None
        return [members, notes, lines]


def node_part(id_text, name, flags=0, cc=2, task=0, prev="", next_=""):
    def link(target):
        return [[[symbol(target) if target else symbol("_*_**_THEEND_**_*_")]], cc]
    return [[[symbol(id_text)]], [[True, [0], [[0x10], 5], "return true"]], [[[0]]], [task], link(prev), link(next_),
            symbol(name), [flags], cc]


def child_part(id_text, link_to, name):
    return [[[[symbol(id_text)]], [[[symbol(link_to)]], 2]], symbol(name), [[False, [0], [[0], 0], ""]], [[[0]]]]


CLASSES = {
    "class DlgNodeStart": cls("class DlgNodeStart", [("Baseclass_DlgNode", NODE), ("m_outputIndex", INT)]),
    "class DlgNodeExit": cls("class DlgNodeExit", [("Baseclass_DlgNode", NODE)]),
    "class DlgNodeMarker": cls("class DlgNodeMarker", [("Baseclass_DlgNode", NODE)]),
    "class DlgNodeNotes": cls("class DlgNodeNotes", [("Baseclass_DlgNode", NODE), ("mNoteText", TEXT)]),
    "class DlgNodeText": cls("class DlgNodeText", [("Baseclass_DlgNode", NODE), ("mLangResProxy", PROXY)]),
    "class DlgNodeScript": cls("class DlgNodeScript", [("Baseclass_DlgNode", NODE), ("mScriptText", TEXT),
                                                       ("mbBlocking", BOOL), ("mbExecuteOnInstanceRetire", BOOL)]),
    "class DlgNodeLogic": cls("class DlgNodeLogic", [("Baseclass_DlgNode", NODE), ("mRule", RuleValue())]),
    "class DlgNodeWait": cls("class DlgNodeWait", [("Baseclass_DlgNode", NODE), ("Baseclass_DlgConditionSet", CONDITIONS)]),
    "class DlgNodeCancelChoices": cls("class DlgNodeCancelChoices", [("Baseclass_DlgNode", NODE),
                                                                     ("mCancelGroup", INT)]),
    "class DlgNodeChore": cls("class DlgNodeChore", [("mChore", Handle()), ("mPriority", INT), ("mLooping", BOOL),
                                                     ("Baseclass_DlgNode", NODE)]),
    "class DlgNodeIdle": cls("class DlgNodeIdle", [("Baseclass_DlgNode", NODE), ("mhIdle", Handle()),
                                                   ("mOverrideOptionTime", INT), ("mOverrideOptionStyle", INT),
                                                   ("mTransitionTimeOverride", FLOAT),
                                                   ("mTransitionStyleOverride", INT), ("mIdleSlot", INT)]),
    "class DlgNodeJump": cls("class DlgNodeJump", [("Baseclass_DlgNode", NODE), ("mJumpToLink", LINK),
                                                   ("mJumpToName", SYM), ("mJumpTargetClass", INT),
                                                   ("mJumpBehavior", INT), ("mVisibilityBehavior", INT),
                                                   ("mhJumpToDlg", Handle())]),
    "class DlgNodeConditional": cls("class DlgNodeConditional", [("Baseclass_DlgNode", NODE),
                                                                 ("mCases", child_set("class DlgChildSetConditionalCase"))]),
    "class DlgNodeSequence": cls("class DlgNodeSequence", [
        ("Baseclass_DlgNode", NODE), ("mElements", child_set("class DlgNodeSequence::DlgChildSetElement")),
        ("mPlaybackMode", INT), ("mLifetimeMode", INT), ("mElemUseCriteria", CRITERIA)]),
    "class DlgNodeParallel": cls("class DlgNodeParallel", [
        ("Baseclass_DlgNode", NODE), ("mPElements", child_set("class DlgNodeParallel::DlgChildSetElement")),
        ("mElemUseCriteria", CRITERIA)]),
    "class DlgNodeExchange": Exchange(),
    "class DlgNodeChoices": cls("class DlgNodeChoices", [
        ("Baseclass_DlgNode", NODE), ("mChoices", child_set("class DlgChildSetChoice")),
        ("mPreChoice", child_set("class DlgChildSetChoicesChildPre")),
        ("mPostChoice", child_set("class DlgChildSetChoicesChildPost"))]),
    # The children and conditions the sets above hold.
    "class DlgConditionalCase": cls("class DlgConditionalCase", [("Baseclass_DlgChild", CHILD)]),
    "class DlgNodeSequence::Element": cls("class DlgNodeSequence::Element", [
        ("Baseclass_DlgChild", CHILD), ("mRepeat", INT), ("mPlayPosition", INT)]),
    "class DlgNodeParallel::PElement": cls("class DlgNodeParallel::PElement", [("Baseclass_DlgChild", CHILD)]),
    "class DlgChoice": cls("class DlgChoice", [("Baseclass_DlgChild", CHILD), ("Baseclass_DlgConditionSet", CONDITIONS)]),
    "class DlgChoicesChildPre": cls("class DlgChoicesChildPre", [("Baseclass_DlgChild", CHILD)]),
    "class DlgChoicesChildPost": cls("class DlgChoicesChildPost", [("Baseclass_DlgChild", CHILD)]),
    "class DlgConditionInput": cls("class DlgConditionInput", [("Baseclass_DlgCondition", CONDITION)]),
    "class DlgConditionTime": cls("class DlgConditionTime", [("Baseclass_DlgCondition", CONDITION),
                                                             ("mDurationClass", INT), ("mSeconds", FLOAT)]),
    "class DlgLineCollection": LINES,
    "class NoteCollection": Notes(),
}

CRITERIA_VALUES = [[2], [1], [3], [2], [0x5], [4, 11]]
NOTE_ENTRY = [[3], "ann", [5, 30, 12, 24, 11, 111, 6, 357, 0], "bug", "the door sticks"]
NOTES_VALUE = (4, [([[9], [1], "n1"], [NOTE_ENTRY]), ([[2], [3], "n3"], [])])
LINES_VALUE = [[6], [(3, [[3], [1003]]), (5, [[5], [1005]])]]
FIXTURES = {
    "start": ("class DlgNodeStart", [node_part("start-1", "opening", cc=1), 42]),
    "exit": ("class DlgNodeExit", [node_part("exit-1", "", task=7, prev="start-1")]),
    "marker": ("class DlgNodeMarker", [node_part("marker-1", "here")]),
    "notes": ("class DlgNodeNotes", [node_part("notes-1", "", cc=1), "remember the door"]),
    "text": ("class DlgNodeText", [node_part("text-1", "", cc=3), [1234]]),
    "script": ("class DlgNodeScript", [node_part("script-1", "run"), "print('x')", True, True]),
    "logic": ("class DlgNodeLogic", [node_part("logic-1", ""), ["gate", 0x3, "Doors"]]),
    "wait": ("class DlgNodeWait", [node_part("wait-1", ""), [
        ("class DlgConditionTime", [[[[symbol("cond-1")]]], 2, 2.5]),
        ("class DlgConditionInput", [[[[symbol("cond-2")]]]])]]),
    "cancel": ("class DlgNodeCancelChoices", [node_part("cancel-1", ""), 7]),
    "chore": ("class DlgNodeChore", ["wave.chore", 55, True, node_part("chore-1", "waving", next_="exit-1")]),
    "idle": ("class DlgNodeIdle", [node_part("idle-1", ""), "idle.chore", 2, 1, 0.5, 3, 2]),
    "jump": ("class DlgNodeJump", [node_part("jump-1", "", cc=1), [[[symbol("target-1")]], 3], symbol("far"), 2, 3, 2,
                                   "other.dlog"]),
    "conditional": ("class DlgNodeConditional", [node_part("cond-node", ""), [[
        ("class DlgConditionalCase", [child_part("case-1", "chain-1", "first")]),
        ("class DlgConditionalCase", [child_part("case-2", "chain-2", "")])]]]),
    "sequence": ("class DlgNodeSequence", [node_part("seq-1", ""), [[
        ("class DlgNodeSequence::Element", [child_part("elem-1", "chain-3", ""), 4, 3])]], 2, 1, CRITERIA_VALUES]),
    "parallel": ("class DlgNodeParallel", [node_part("par-1", ""), [[
        ("class DlgNodeParallel::PElement", [child_part("pel-1", "chain-4", "")]),
        ("class DlgNodeParallel::PElement", [child_part("pel-2", "chain-5", "")])]], CRITERIA_VALUES]),
    "exchange": ("class DlgNodeExchange", [
        [0.5, "talk.chore", node_part("ex-1", "", flags=3), [[3, 1], [1, 2], [5, 1]]], NOTES_VALUE, LINES_VALUE]),
    "exchange-lines": ("class DlgNodeExchange", [
        [9900.0, "", node_part("ex-2", "", flags=2), [[5, 1]]], None, [[9], [(5, [[5], [77]])]]]),
    "choices": ("class DlgNodeChoices", [node_part("choices-1", ""), [[
        ("class DlgChoice", [child_part("choice-1", "chain-6", "yes"), [
            ("class DlgConditionInput", [[[[symbol("cond-3")]]]])]]),
        ("class DlgChoice", [child_part("choice-2", "chain-7", "no"), []])]],
        [[("class DlgChoicesChildPre", [child_part("pre-1", "chain-8", "")])]],
        [[("class DlgChoicesChildPost", [child_part("post-1", "chain-9", "")])]]]),
    "lines": ("class DlgLineCollection", LINES_VALUE),
    "note-collection": ("class NoteCollection", NOTES_VALUE),
}


def write(name):
    cls_name, values = FIXTURES[name]
    w = ms.Writer()
    CLASSES[cls_name].write(w, values)
    return w.stream(), len(w.body)


def read(cls_name, data):
    r = ms.Reader(data)
    values = CLASSES[cls_name].read(r)
    if not r.at_end():
        raise ms.FormatError("%d bytes left" % (len(r.data) - r.pos))
    return values


def _norm(v):
    if isinstance(v, tuple):
        return [_norm(x) for x in v]
    if isinstance(v, list):
        return [_norm(x) for x in v]
    return v


def check_all(lines):
    for line in lines:
        if not line.strip():
            continue
        name, hex_ = line.split()
        try:
            got = read(FIXTURES[name][0], bytes.fromhex(hex_))
        except Exception as e:  # a failed read is reported, not raised
            print("%s unreadable: %r" % (name, e))
            continue
        want = _norm(FIXTURES[name][1])
        print("%s ok" % name if _norm(got) == want else "%s differs: %r != %r" % (name, _norm(got), want))


def selectors(folder):
    """Type hash to selector byte, from the "N-new" seeds the engine's seed
    tool wrote there (a root's class is the first entry of its version
    table)."""
    out = {}
    for file_name in os.listdir(folder):
        m = re.fullmatch(r"(\d+)-new", file_name)
        if not m:
            continue
        with open(os.path.join(folder, file_name), "rb") as f:
            data = f.read()
        if len(data) >= 17 and data[1:5] == ms.MAGIC_FORMAT3 and struct.unpack_from("<I", data, 5)[0] > 0:
            out.setdefault(struct.unpack_from("<Q", data, 9)[0], int(m.group(1)))
    return out


def seeds(folder):
    """Each fixture behind its class's selector byte: whole, and cut at a
    quarter, half and three quarters of its body."""
    known = selectors(folder)
    for name, (cls_name, _) in FIXTURES.items():
        data, body = write(name)
        selector = known[ms.type_hash(cls_name)]
        head = len(data) - body
        variants = {name: data}
        for part in (1, 2, 3):
            variants["%s-cut%d" % (name, part)] = data[:head + body * part // 4]
        for file_name, content in variants.items():
            with open(os.path.join(folder, "dlgnode-" + file_name), "wb") as f:
                f.write(bytes([selector]) + content)


def main():
    if sys.argv[1:] == ["write-all"]:
        for name in FIXTURES:
            print("%s %s" % (name, write(name)[0].hex()))
    elif sys.argv[1:] == ["check-all"]:
        check_all(sys.stdin.read().splitlines())
    elif sys.argv[1:2] == ["seeds"] and len(sys.argv) == 3:
        seeds(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
