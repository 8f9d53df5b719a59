#!/usr/bin/env python3
"""A note stream written with the independent writer in metastream.py, from
the notes' layout alone.

  note_fixture.py   prints the hex of one plain format-3 stream (debug
                    strings and block sizes on)

The note (class Note, bases UID::Generator and UID::Owner) is written member
by member without its entry list, then the 32-bit entry count, then each
entry (class Note::Entry) member by member, with no block around it. A
date stamp holds seven unsigned bytes, an unsigned 16-bit day of the year
and an unsigned byte, each written bare. The values mirror
Engine/Tests/app/AuthoringNoteTests.cpp.
"""
import metastream as ms
import metastream_fixtures as fx

UCHAR = fx.Scalar("B")
USHORT = fx.Scalar("H")
GENERATOR = fx.Class("class UID::Generator", [("miNextUniqueID", fx.INT, False)])
OWNER = fx.Class("class UID::Owner", [("miUniqueID", fx.INT, False)])
STAMP = fx.Class("class DateStamp", [(n, UCHAR, False) for n in
                                     ("mSec", "mMin", "mHour", "mMday", "mMon", "mYear", "mWday")]
                 + [("mYday", USHORT, False), ("mIsdst", UCHAR, False)])
ENTRY = fx.Class("class Note::Entry", [("Baseclass_UID::Owner", OWNER, False), ("mAuthor", fx.Text(), False),
                                       ("mStamp", STAMP, False), ("mCategory", fx.Text(), False),
                                       ("mText", fx.Text(), False)])
# The entry list is not one of the member-wise pass's members.
NOTE = fx.Class("class Note", [("Baseclass_UID::Generator", GENERATOR, False),
                               ("Baseclass_UID::Owner", OWNER, False), ("mName", fx.Text(), False)])

NEXT_ID, OWN_ID, NAME = 9, 4, "tavern"
ENTRIES = [
    (3, "ann", [5, 30, 12, 24, 11, 111, 6, 357, 0], "bug", "the door sticks"),
    (7, "bob", [0, 0, 0, 1, 0, 112, 0, 0, 1], "", ""),
]


def stream():
    w = ms.Writer()
    NOTE.write(w, [[NEXT_ID], [OWN_ID], NAME])
    w.scalar("i", len(ENTRIES))
    for entry_id, author, stamp, category, text in ENTRIES:
        ENTRY.write(w, [[entry_id], author, stamp, category, text])
    return w.stream()


if __name__ == "__main__":
    print(stream().hex())
