#!/usr/bin/python3
"""Zip fixtures for the zip-folder tests, written and read back by python's zipfile.

    zip_fixture.py OUT.zip < layout.json

The layout is a JSON list of entries, in the order they are written:
    {"name": "a/b.txt", "method": "stored" | "deflated",
     "text": "...",                       the bytes as text, or
     "random": N, "seed": S,              N pseudo-random bytes, or
     "lines": N,                          N bytes of numbered text lines
     "extra": "hex"}                      an extra field for both headers
A name ending in "/" is a folder entry. Prints, for every entry in listing
order, the hex of its name, a tab and the hex of what ZipFile.read gives.
"""
import json
import random
import sys
import zipfile


def data_of(entry):
    if "random" in entry:
        return random.Random(entry.get("seed", 0)).randbytes(entry["random"])
    if "lines" in entry:
        text = "".join("line %d of the fixture\n" % i for i in range(entry["lines"] // 20 + 1))
        return text.encode()[: entry["lines"]]
    return entry.get("text", "").encode()


def main():
    out = sys.argv[1]
    layout = json.load(sys.stdin)
    with zipfile.ZipFile(out, "w") as zf:
        for entry in layout:
            info = zipfile.ZipInfo(entry["name"], date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED if entry.get("method") == "deflated" else zipfile.ZIP_STORED
            if "extra" in entry:
                info.extra = bytes.fromhex(entry["extra"])
            zf.writestr(info, data_of(entry))
    with zipfile.ZipFile(out) as zf:
        for info in zf.infolist():
            data = zf.read(info)
            print(info.filename.encode().hex() + "\t" + data.hex())


main()
