#!/usr/bin/env python3
"""Language database (".landb") and lookup map (".llm") streams written with
the independent writer in metastream.py, from the files' layouts alone.

  language_fixtures.py landb   the hex of one database stream
  language_fixtures.py llm     the hex of one lookup map stream
  language_fixtures.py langdb  the hex of one first-generation database stream
  language_fixtures.py corpus DIR   writes all three, whole and cut short, into
                                    DIR/landb, DIR/llm and DIR/langdb (fuzz seeds)

Plain format 3, debug strings and block sizes on.

A database (class LanguageDB) is written member by member: its bases
UID::Owner and UID::Generator, the line map (count, then per line in
ascending key order the unsigned 32-bit key and the line), the registry
(two maps: name to index, index to name), the flag word, the project
number and the expanded id blocks (count, then project and database
number each). A line (class LanguageRes) is mID, mIDAlias, the animation
and voice handles (each a resource name), the local data (count, then
prefix, text and key per entry), mLengthOverride, the resolved local data
and the flag word. The values mirror Engine/Tests/language/LanguageDBTests.cpp.

A first-generation database (class LanguageDatabase) is its line map:
count, then per line in ascending key order the int key and the line
(class LanguageResource): mId, mPrefix, mText, the animation and voice
handles, mShared, mAllowSharing, mbNoAnim and the flag word (the lip-sync
pointer is never stored).

A lookup map (class LanguageLookupMap) is its entry array: per entry the
id range (min, max), the additional ids (count, then ascending) and the
dialog handle.
"""
import os
import sys

import core_type_fixtures as ct
import metastream as ms
import metastream_fixtures as fx

ULONG = fx.Scalar("I")
INT, FLOAT = fx.INT, fx.FLOAT


class Handle:
    """A resource handle: the resource name as a string."""
    blocked = True
    crc = ms.version_crc(True, [("Baseclass_HandleBase", ms.BLOCKED_EMPTY_CRC)])

    def write(self, w, name):
        w.string(name)


FLAGS = ct.FLAGS
LOCALIZE_INFO = fx.Class("class LocalizeInfo", [("mFlags", FLAGS, False)])
LOCAL = fx.Class("class LanguageResLocal", [("mPrefix", fx.Text(), False), ("mText", fx.Text(), False),
                                            ("mLocalInfo", LOCALIZE_INFO, False)])
LINE = fx.Class("class LanguageRes", [
    ("mID", ULONG, False), ("mIDAlias", ULONG, False), ("mhAnimation", Handle(), False),
    ("mhVoiceData", Handle(), False), ("mLocalData", fx.DCArray(LOCAL), False), ("mLengthOverride", FLOAT, False),
    ("mResolvedLocalData", LOCAL, False), ("mFlags", FLAGS, False)])
REGISTRY = fx.Class("class LocalizationRegistry", [("mFlagIndexMap", fx.Map(fx.Text(), INT), False),
                                                   ("mFlagIndexMapReverse", fx.Map(INT, fx.Text()), False)])
PAIR = fx.Class("struct ProjectDatabaseIDPair", [("mProjectID", ULONG, False), ("mDBID", INT, False)])
DATABASE = fx.Class("class LanguageDB", [
    ("Baseclass_UID::Owner", ct.OWNER, False), ("Baseclass_UID::Generator", ct.GENERATOR, False),
    ("mLanguageResources", fx.Map(ULONG, LINE), False), ("mRegistry", REGISTRY, False), ("mFlags", FLAGS, False),
    ("mProjectID", ULONG, False), ("mExpandedIDRanges", fx.DCArray(PAIR), False)])

BOOL = fx.Bool()
OLD_LINE = fx.Class("class LanguageResource", [
    ("mId", INT, False), ("mPrefix", fx.Text(), False), ("mText", fx.Text(), False), ("mhAnimation", Handle(), False),
    ("mhVoiceData", Handle(), False), ("mShared", BOOL, False), ("mAllowSharing", BOOL, False),
    ("mbNoAnim", BOOL, False), ("mFlags", FLAGS, False)])
OLD_DATABASE = fx.Class("class LanguageDatabase", [("mLanguageResources", fx.Map(INT, OLD_LINE), False)])

RANGE = fx.Class("class TRange<unsigned long>", [("min", ULONG, False), ("max", ULONG, False)])
ID_SET = fx.Class("struct LanguageLookupMap::DlgIDSet", [
    ("mIDRange", RANGE, False), ("mAdditionalIDs", fx.Set(ULONG), False), ("mhDlg", Handle(), False)])
LOOKUP_MAP = fx.Class("class LanguageLookupMap", [("mIDSets", fx.DCArray(ID_SET), False)])


def line(id_, alias, anim, voice, locals_, length, resolved, flags):
    return [id_, alias, anim, voice, [[p, t, [[k]]] for p, t, k in locals_], length,
            [resolved[0], resolved[1], [[resolved[2]]]], [flags]]


LINES = [
    (0x201001, line(0x201001, 0, "", "", [("P1", "Hello", 0x01), ("", "Hallo", 0x0101)], 0.0, ("", "", 0), 8)),
    (0x201002, line(0x201002, 0x201001, "wave.anm", "hi.wav", [("", "Hi", 0x02)], 2.5,
                    ("R", "Resolved", 0x01), 0x40 | 16)),
    (0xFFFFFFFF, line(0xFFFFFFFF, 0, "", "", [], 0.0, ("", "", 0), 0)),
]
DATABASE_VALUES = [[3], [5], LINES, [[("director", 0), ("pg", 1)], [(0, "director"), (1, "pg")]], [1], 1,
                   [[2, 7], [0, -1]]]

OLD_LINES = [
    (7, [7, "GUY", "Hello there", "", "", False, True, False, [0]]),
    (9, [9, "BOB", "Nine", "", "12", False, True, False, [1]]),
    (12, [12, "", "{silent linelength=2.5} Waits", "wave.anm", "line_a.wav", True, False, True, [0x14]]),
]
OLD_DATABASE_VALUES = [OLD_LINES]

ID_SETS = [[[0x201001, 0x201FFF], [0x300005, 0x300001], "intro.dlog"],
           [[0x400001, 0x400002], [], ""]]
LOOKUP_VALUES = [ID_SETS]


def stream(kind, values):
    w = ms.Writer()
    kind.write(w, values)
    return w.stream()


def main(argv):
    if argv[1] == "landb":
        print(stream(DATABASE, DATABASE_VALUES).hex())
    elif argv[1] == "llm":
        print(stream(LOOKUP_MAP, LOOKUP_VALUES).hex())
    elif argv[1] == "langdb":
        print(stream(OLD_DATABASE, OLD_DATABASE_VALUES).hex())
    elif argv[1] == "corpus":
        for folder, data in (("landb", stream(DATABASE, DATABASE_VALUES)),
                             ("langdb", stream(OLD_DATABASE, OLD_DATABASE_VALUES)),
                             ("llm", stream(LOOKUP_MAP, LOOKUP_VALUES))):
            os.makedirs(os.path.join(argv[2], folder), exist_ok=True)
            for name, cut in (("whole", len(data)), ("half", len(data) // 2), ("cut-short", len(data) - 3)):
                with open(os.path.join(argv[2], folder, name), "wb") as f:
                    f.write(data[:cut])
    else:
        sys.exit("unknown command")


if __name__ == "__main__":
    main(sys.argv)
