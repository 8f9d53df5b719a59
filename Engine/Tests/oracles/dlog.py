#!/usr/bin/env python3
"""Dialog files (".dlog") written and read from the dialog layout alone, as a
test oracle (on metastream.py, the node layouts of dlg_nodes.py and the
language database layout of language_fixtures.py).

A dialog is its root object member by member: its id owner, task owner,
name, version, default folder id, embedded language database, project id,
resource path, chronology, flags and dependency list (the character '0':
none). Then, without blocks: a 32-bit folder count and each folder (id
owner, child set of folder children, task owner, name), a 32-bit node count
and each node as the Symbol of its class name and its members.

  dlog.py write NAME        the fixture's stream, as hex
  dlog.py check NAME        reads a hex stream from stdin; prints "ok" when it
                            holds the fixture's values, else the difference
  dlog.py seeds DIR         the fixtures, whole and cut short, as fuzz seeds
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlg_nodes as dn  # noqa: E402
import language_fixtures as lf  # noqa: E402
import metastream as ms  # noqa: E402
import metastream_fixtures as fx  # noqa: E402
from crc64 import symbol  # noqa: E402


class NoDependencies:
    """A dependency list that holds none: the character '0'."""
    blocked = True
    crc = ms.BLOCKED_EMPTY_CRC

    def write(self, w, _):
        w.raw(b"0")

    def read(self, r):
        if r.take(1) != b"0":
            raise ms.FormatError("a dependency list")
        return None


# The database layout's handles are written only there; a dialog reads them
# back as the node layouts do.
lf.Handle.read = dn.Handle.read
FOLDER_CHILD = dn.cls("class DlgFolderChild", [("Baseclass_DlgChild", dn.CHILD)])
dn.CLASSES["class DlgFolderChild"] = FOLDER_CHILD
FOLDER = dn.cls("class DlgFolder", [("Baseclass_DlgObjIDOwner", dn.ID_OWNER), ("Baseclass_DlgChildSet", dn.CHILDREN),
                                    ("Baseclass_TaskOwner", dn.TASK), ("mName", dn.SYM)])
MEMBERS = dn.cls("class Dlg", [
    ("Baseclass_DlgObjIDOwner", dn.ID_OWNER), ("Baseclass_TaskOwner", dn.TASK), ("mName", dn.TEXT),
    ("mVersion", dn.INT), ("mDefFolderID", dn.OBJID), ("mLangDB", lf.DATABASE), ("mProjectID", dn.ULONG),
    ("mResourcePath", dn.TEXT), ("mChronology", dn.INT), ("mFlags", dn.FLAGS), ("mDependencies", NoDependencies())])


def write_dialog(w, value):
    members, folders, nodes = value
    MEMBERS.write(w, members)
    w.scalar("i", len(folders))
    for folder in folders:
        FOLDER.write(w, folder)
    w.scalar("i", len(nodes))
    for name, values in nodes:
        w.symbol(ms.type_hash(name))
        dn.CLASSES[name].write(w, values)


def read_dialog(r):
    members = MEMBERS.read(r)
    folders = [FOLDER.read(r) for _ in range(r.scalar("i"))]
    nodes = []
    for _ in range(r.scalar("i")):
        key = r.symbol()
        name = next(n for n in dn.CLASSES if ms.type_hash(n) == key)
        nodes.append((name, dn.CLASSES[name].read(r)))
    return [members, folders, nodes]


def node(id_text, name, prev="", next_="", first=False, cc=2):
    part = dn.node_part(id_text, name, flags=4 if first else 0, cc=cc, prev=prev, next_=next_)
    return part


def folder(id_text, name, children):
    return [[[symbol(id_text)]], [("class DlgFolderChild", [dn.child_part(c, to, "")]) for c, to in children], [0],
            symbol(name)]


def members(name, flags=0, database=None):
    return [[[symbol(name + "-id")]], [3], name, 1, [symbol("f-main")], database or lf.DATABASE_VALUES, 7, "dialogs\\" + name,
            2, [flags], None]


# One dialog with a node of every kind, two folders (one empty), the three
# condition classes' kin, lines and notes.
EVERY_KIND = [
    members("every.dlog"),
    [folder("f-main", "main", [("fc-1", "start"), ("fc-2", "choices")]), folder("f-empty", "empty", [])],
    [
        ("class DlgNodeStart", [node("start", "opening", prev="fc-1", next_="text", first=True), 10000]),
        ("class DlgNodeText", [node("text", "", prev="start", next_="wait", cc=3), [1234]]),
        ("class DlgNodeWait", [node("wait", "", prev="text", next_="marker"), [
            ("class DlgConditionTime", [[[[symbol("cond-1")]]], 2, 0.25])]]),
        ("class DlgNodeMarker", [node("marker", "", prev="wait")]),
        ("class DlgNodeChoices", [node("choices", "", prev="fc-2", next_="exchange", first=True), [[
            ("class DlgChoice", [dn.child_part("choice-1", "exit", "yes"), [
                ("class DlgConditionInput", [[[[symbol("cond-2")]]]])]])]],
            [[("class DlgChoicesChildPre", [dn.child_part("pre-1", "script", "")])]], [[]]]),
        ("class DlgNodeExit", [node("exit", "", prev="choice-1", first=True)]),
        ("class DlgNodeScript", [node("script", "", prev="pre-1", first=True), "print('x')", True, False]),
        ("class DlgNodeExchange", [[0.5, "talk.chore", dn.node_part("exchange", "opening", flags=3, prev="choices",
                                                                  next_="logic"), [[3, 1], [5, 2]]],
                                   dn.NOTES_VALUE, dn.LINES_VALUE]),
        ("class DlgNodeLogic", [node("logic", "", prev="exchange", next_="jump"), ["gate", 0x3, "Doors"]]),
        ("class DlgNodeJump", [node("jump", "", prev="logic", next_="chore", cc=1), [[[symbol("start")]], 3],
                               symbol("far"), 2, 3, 2, "other.dlog"]),
        ("class DlgNodeChore", ["wave.chore", 55, True, node("chore", "", prev="jump", next_="idle")]),
        ("class DlgNodeIdle", [node("idle", "", prev="chore", next_="notes"), "idle.chore", 2, 1, 0.5, 3, 2]),
        ("class DlgNodeNotes", [node("notes", "", prev="idle", next_="cancel", cc=1), "remember"]),
        ("class DlgNodeCancelChoices", [node("cancel", "", prev="notes", next_="conditional"), 7]),
        ("class DlgNodeConditional", [node("conditional", "", prev="cancel", next_="sequence"), [[
            ("class DlgConditionalCase", [dn.child_part("case-1", "", "")])]]]),
        ("class DlgNodeSequence", [node("sequence", "", prev="conditional", next_="parallel"), [[
            ("class DlgNodeSequence::Element", [dn.child_part("elem-1", "", ""), 4, 3])]], 2, 1, dn.CRITERIA_VALUES]),
        ("class DlgNodeParallel", [node("parallel", "", prev="sequence"), [[
            ("class DlgNodeParallel::PElement", [dn.child_part("pel-1", "", "")])]], dn.CRITERIA_VALUES]),
    ],
]

# Dialogs the fuzz corpus starts from: no folder and no node; a chain whose
# links go round; a chain whose first node names a missing head; a folder
# without nodes whose one child links to its own id.
EMPTY = [members("empty.dlog"), [], []]
CYCLIC = [members("cyclic.dlog"), [folder("f-main", "main", [("fc-1", "a")])], [
    ("class DlgNodeMarker", [node("a", "", prev="b", next_="b")]),
    ("class DlgNodeMarker", [node("b", "", prev="a", next_="a")]),
    ("class DlgNodeMarker", [node("c", "c", prev="c", next_="c")])]]
DANGLING = [members("dangling.dlog"), [folder("f-main", "main", [("fc-1", "x")])], [
    ("class DlgNodeText", [node("x", "", prev="gone", next_="y", first=True, cc=3), [5]]),
    ("class DlgNodeText", [node("y", "", prev="missing", next_="nowhere", cc=3), [6]])]]

SELFLINK = [members("selflink.dlog"), [folder("f-main", "main", [("fc-1", "fc-1")])], []]

FIXTURES = {"every": EVERY_KIND, "empty": EMPTY, "cyclic": CYCLIC, "dangling": DANGLING, "selflink": SELFLINK}


def write(name):
    w = ms.Writer()
    write_dialog(w, FIXTURES[name])
    return w.stream(), len(w.body)


def _norm(v):
    if isinstance(v, (tuple, list)):
        return [_norm(x) for x in v]
    return v


def check(name, data):
    r = ms.Reader(data)
    got = read_dialog(r)
    if not r.at_end():
        return "%d bytes left" % (len(r.data) - r.pos)
    want = _norm(FIXTURES[name])
    return "ok" if _norm(got) == want else "differs: %r != %r" % (_norm(got), want)


def seeds(folder_path):
    for name in FIXTURES:
        data, body = write(name)
        head = len(data) - body
        variants = {name: data}
        for part in (1, 2, 3):
            variants["%s-cut%d" % (name, part)] = data[:head + body * part // 4]
        for file_name, content in variants.items():
            with open(os.path.join(folder_path, "dlog-" + file_name), "wb") as f:
                f.write(content)


def main():
    if sys.argv[1:2] == ["write"] and len(sys.argv) == 3:
        print(write(sys.argv[2])[0].hex())
    elif sys.argv[1:2] == ["check"] and len(sys.argv) == 3:
        print(check(sys.argv[2], bytes.fromhex(sys.stdin.read().strip())))
    elif sys.argv[1:2] == ["seeds"] and len(sys.argv) == 3:
        seeds(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
