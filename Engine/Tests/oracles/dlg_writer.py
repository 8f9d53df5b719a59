#!/usr/bin/env python3
"""Branch-dialog resources (".dlg") written from their stored layout alone,
on the plain meta-stream writer (metastream.py), the rule layout
(rules_stream.py), the note layout (note_fixture.py, through dlg_nodes.py)
and the version rule of the registry oracle, as a test oracle.

A file: the resource's 13 members (seven id counters, the dialog, solo-item
and text id lists, the project id, the resource path, the task id); six
int32 element counts (dialogs, branches, items, exchanges, lines, texts);
then per kind its ids in ascending order and its element records in the
same order. A record is its member pass, the first member the element base
part in a block: the base's eight members (kind, unique id, background
chore, has-style-guides flag, dependent branch, descriptive name, flags,
task id), then the rule when flags bit 0 is set and the style-guide list
(count, references) when the flag says so.

  dlg_writer.py write-all     one line per fixture: "NAME HEX"
  dlg_writer.py seeds DIR     the fixtures, whole and cut short, behind the
                              resource's selector byte of the engine-type
                              fuzz target (its corpus folder DIR)
  dlg_writer.py sample FILE   the sample's branch dialog
  dlg_writer.py write NAME FILE  one fixture into a file
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import core_type_fixtures as ct  # noqa: E402
import dlg_nodes as dn  # noqa: E402
import metastream as ms  # noqa: E402
import metastream_fixtures as fx  # noqa: E402
import rules_stream as rs  # noqa: E402

INT, BOOL, TEXT, SYM = fx.INT, fx.Bool(), fx.Text(), fx.Sym()
ULONG = fx.Scalar("I")
HANDLE = dn.Handle()
IDS = fx.DArray(INT)
PROXY = dn.cls("class LanguageResourceProxy", [("mLangID", INT)])
MODE = dn.enum("class DialogItem::EnumPlaybackMode")
ELEM = dn.cls("struct DialogExchange::ExchangeElem", [("mID", INT), ("mType", INT)])
ELEMS = fx.DArray(ELEM)
BOOLS = fx.DArray(BOOL)
GUIDE_REF = dn.cls("class StyleGuideRef", [("mhStyleGuide", HANDLE), ("mPaletteClassUID", INT),
                                           ("mPaletteClassGroupUID", INT), ("mOverridden", BOOL),
                                           ("mPaletteClassIndex", INT), ("mPalettesUsed", BOOLS)])


class NoteCollection(dn.Notes):
    crc = dn.GENERATOR_OWNER.crc


class BasePart:
    """The element base part: members, then rule and style guides. Values:
    dict of the eight members plus "rule" (a rules_stream.Rule or None) and
    "guides" (a list of reference values or None)."""
    blocked = True
    members = dn.cls("class DialogBase", [
        ("mDialogElemType", INT), ("mUID", ULONG), ("mhBackgroundChore", HANDLE), ("mbHasStyleGuides", BOOL),
        ("mDependentVisBranch", TEXT), ("mDescriptiveName", TEXT), ("mFlags", ct.FLAGS), ("mTaskID", ULONG)])
    crc = members.crc

    def write(self, w, v):
        flags = v.get("flags", 0) | (1 if v.get("rule") else 0)
        guides = v.get("guides")
        self.members.write(w, [v["kind"], v.get("uid", 0), v.get("chore", ""), guides is not None,
                               v.get("dependent", ""), v.get("descriptive", ""), [flags], v.get("task", 0)])
        if v.get("rule"):
            rs._write_rule(w, v["rule"])
        if guides is not None:
            w.scalar("I", len(guides))
            for ref in guides:
                GUIDE_REF.write(w, ref)


BASE = BasePart()


def record(raw, members):
    return dn.cls(raw, [("Baseclass_DialogBase", BASE)] + members)


DIALOG = record("class DialogDialog", [("mName", TEXT), ("mBranches", IDS)])
BRANCH = record("class DialogBranch", [
    ("mName", TEXT), ("mItems", IDS), ("mEnterItemID", INT), ("mExitItemID", INT), ("mEnterItems", IDS),
    ("mExitItems", IDS), ("mEnterScript", TEXT), ("mExitScript", TEXT), ("mPersistBGChore", BOOL)])
ITEM = record("class DialogItem", [
    ("mExchanges", IDS), ("mName", TEXT), ("mDispTextProxy", PROXY), ("mPlaybackMode", MODE),
    ("mEnterScript", TEXT), ("mExitScript", TEXT), ("mExitTrigger", INT), ("mBranchLink", TEXT),
    ("mbSpoken", BOOL), ("mbFallbackModeOn", BOOL), ("mFallbackInput", INT),
    ("mbResetCurExchangeOnBranchReEntry", BOOL), ("mbAllowAutoActing", BOOL), ("mbCutscene", BOOL),
    ("mhTexture", HANDLE), ("mUserData", SYM)])
EXCHANGE = record("class DialogExchange", [
    ("mElems", ELEMS), ("mBranchLink", TEXT), ("mEnterScript", TEXT), ("mExitScript", TEXT),
    ("mDispTextProxy", PROXY), ("mExitTrigger", INT), ("mhChore", HANDLE), ("mhTexture", HANDLE),
    ("mNotes", NoteCollection())])
LINE = record("class DialogLine", [("mLangResProxy", PROXY)])
TEXT_ELEM = record("class DialogText", [("mName", TEXT), ("mLangResProxy", PROXY)])
KINDS = [DIALOG, BRANCH, ITEM, EXCHANGE, LINE, TEXT_ELEM]

RESOURCE = dn.cls("class DialogResource", [(n, INT) for n in (
    "miNextDialogID", "miNextBranchID", "miNextItemID", "miNextExchangeID", "miNextLineID", "miNextTextID",
    "miNextChoreID")] + [("mDialogs", IDS), ("mSoloItems", IDS), ("mTexts", IDS), ("mProjectID", INT),
                         ("mResourcePath", TEXT), ("mTaskID", ULONG)])


def resource_file(top, kinds):
    """top: the resource's 13 member values; kinds: six lists of (id, element
    values), written in the order given (the fixtures give ascending ids
    unless a case wants otherwise)."""
    w = ms.Writer()
    RESOURCE.write(w, top)
    for elements in kinds:
        w.scalar("i", len(elements))
    for kind, elements in zip(KINDS, kinds):
        for id_, _ in elements:
            w.scalar("i", id_)
        for _, values in elements:
            kind.write(w, values)
    return w.stream()


def top(dialogs=(), solo=(), texts=(), counters=(1,) * 7, project=-1, path="", task=0):
    return list(counters) + [list(dialogs), list(solo), list(texts), project, path, task]


def base(kind, **fields):
    return dict(kind=kind, **fields)


def dialog(name, branches, **fields):
    return [base(4, **fields), name, branches]


def branch(name, items=(), enter=(), exit_=(), enter_id=0, exit_id=0, scripts=("", ""), persist=True, **fields):
    return [base(3, **fields), name, list(items), enter_id, exit_id, list(enter), list(exit_), scripts[0], scripts[1],
            persist]


def item(name, exchanges=(), **fields):
    f = dict(proxy=-1, mode=0, enter="", exit="", trigger=0, link="", spoken=True, fallback=False, input=0,
             reset=False, auto=True, cutscene=False, texture="", user=0)
    values = {k: fields.pop(k) for k in list(fields) if k in f}
    f.update(values)
    return [base(2, **fields), list(exchanges), name, [f["proxy"]], [f["mode"]], f["enter"], f["exit"], f["trigger"],
            f["link"], f["spoken"], f["fallback"], f["input"], f["reset"], f["auto"], f["cutscene"], f["texture"],
            f["user"]]


def exchange(elems=(), notes=(1, []), link="", enter="", exit_="", proxy=-1, trigger=0, chore="", texture="",
             **fields):
    return [base(1, **fields), [list(e) for e in elems], link, enter, exit_, [proxy], trigger, chore, texture, notes]


def line(proxy=-1, **fields):
    return [base(0, **fields), [proxy]]


def text(name, proxy=-1, **fields):
    return [base(5, **fields), name, [proxy]]


def guide_ref(name, class_uid, group_uid, used):
    return [name, class_uid, group_uid, False, -1, list(used)]


# Reading names a rule after the resource (the stream's name; the engine's
# test streams are "test.stream") and its element, so the stored name is
# that one.
CONDITION = rs.Rule("test.stream:Ask", flags=0x7, conditions=rs.Group(items=[rs.Item("Game Logic")]))
NOTE_ENTRY = [[3], "ann", [5, 30, 12, 24, 11, 111, 6, 357, 0], "bug", "the door sticks"]

FIXTURES = {
    "empty": resource_file(top(), [[], [], [], [], [], []]),
    "one-dialog": resource_file(top(dialogs=[3], counters=(4, 2, 1, 1, 1, 1, 1)),
                                [[(3, dialog("Greeting", [1]))], [(1, branch("START"))], [], [], [], []]),
    "order": resource_file(top(texts=[10, 2, 7], counters=(1, 1, 1, 1, 1, 11, 1)),
                           [[], [], [], [], [], [(2, text("b")), (7, text("c")), (10, text("a"))]]),
    "upgrade": resource_file(
        top(dialogs=[1], counters=(2, 2, 8, 1, 1, 1, 1)),
        [[(1, dialog("D", [1]))], [(1, branch("START", enter=[3], enter_id=7, exit_id=4, exit_=[4]))],
         [(3, item("three")), (4, item("four")), (7, item("seven"))], [], [], []]),
    "every": resource_file(
        top(dialogs=[5], solo=[9], texts=[4], counters=(6, 3, 10, 3, 4, 5, 12), project=77, path="Dialogs\\town",
            task=0xDEADBEEF),
        [[(5, dialog("Town", [2], uid=1000, chore="town_bg.chore", descriptive="the town square", flags=0x30,
                     task=11, dependent="", guides=[]))],
         [(2, branch("START", items=[8], enter=[6], exit_=[7], scripts=("enter()", "leave()"), persist=False,
                     uid=1001, dependent="Other", flags=0x100))],
         [(6, item("Enter 1", uid=1002)), (7, item("Exit 1", uid=1003)),
          (8, item("Ask", exchanges=[1, 2], proxy=40, mode=3, enter="a()", exit="b()", trigger=1, link="Details",
                   spoken=False, fallback=True, input=3, reset=True, auto=False, cutscene=True,
                   texture="face.d3dtx", user=0x1234567890ABCDEF, uid=1004, rule=CONDITION,
                   guides=[guide_ref("carl.style", 3, -1, []), guide_ref("ann.style", 4, 2, [True, False, True])])),
          (9, item("Shout", exchanges=[], uid=1005))],
         [(1, exchange(elems=[(1, 1), (1, 2), (3, 1)], notes=(2, [([[1], [1], "n1"], [NOTE_ENTRY])]), link="Back",
                       enter="x()", exit_="y()", proxy=41, trigger=2, chore="ask.chore", texture="ask.d3dtx",
                       uid=1006)),
          (2, exchange(uid=1007))],
         [(1, line(proxy=42, uid=1008)), (3, line(proxy=43, uid=1009, task=9))],
         [(4, text("Sign", proxy=44, uid=1010, descriptive="shop sign"))]]),
    "repeated-dialog": resource_file(
        top(dialogs=[1]), [[(1, dialog("first", [])), (1, dialog("second", []))], [], [], [], [], []]),
    "empty-rule": resource_file(
        top(texts=[1]), [[], [], [], [], [], [(1, text("Sign", rule=rs.Rule("", flags=0x7), guides=[]))]]),
}


# The sample's branch dialog (Sample/BranchDialogs/sample_branch.txt) as
# dlgtool branch makes it: ids from 1 in creation order per kind (a dialog
# makes its start branch), the counters at the last id given, unique ids
# 1, 2, ... in outline order.
SAMPLE = resource_file(
    top(dialogs=[1], solo=[5], texts=[1], counters=(1, 2, 5, 5, 1, 1, 1)),
    [[(1, dialog("Greeting", [1, 2], uid=1))],
     [(1, branch("START", items=[2, 3], enter=[1], uid=2)), (2, branch("Details", items=[4], uid=9))],
     [(1, item("Hello", exchanges=[1], uid=3)), (2, item("Ask", exchanges=[2], link="Details", uid=5)),
      (3, item("Bye", exchanges=[3], trigger=2, uid=7)), (4, item("Tell", exchanges=[4], trigger=1, uid=10)),
      (5, item("Shout", exchanges=[5], uid=12))],
     [(id_, exchange(uid=uid)) for id_, uid in ((1, 4), (2, 6), (3, 8), (4, 11), (5, 13))],
     [],
     [(1, text("Sign", uid=14))]])


def seeds(folder):
    """Each fixture behind the resource's selector byte: whole, and cut at a
    quarter, half and three quarters."""
    selector = dn.selectors(folder)[ms.type_hash("class DialogResource")]
    for name, data in FIXTURES.items():
        variants = {name: data}
        for part in (1, 2, 3):
            variants["%s-cut%d" % (name, part)] = data[:len(data) * part // 4]
        for file_name, content in variants.items():
            with open(os.path.join(folder, "dlg-" + file_name), "wb") as f:
                f.write(bytes([selector]) + content)


def main(argv):
    if len(argv) == 3 and argv[1] == "seeds":
        seeds(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "sample":
        with open(argv[2], "wb") as f:
            f.write(SAMPLE)
        return 0
    if len(argv) == 4 and argv[1] == "write" and argv[2] in FIXTURES:
        with open(argv[3], "wb") as f:
            f.write(FIXTURES[argv[2]])
        return 0
    if argv[1:] == ["write-all"]:
        for name, data in FIXTURES.items():
            print(name, data.hex())
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
