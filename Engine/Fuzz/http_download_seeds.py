"""Writes the seed corpus of fuzz_http_download (Engine/Fuzz/corpus/http_download):
the download cases of the web tests as the server's answers in the target's
byte form.

Byte 0: flags (1 an expected length given, 2 an entity tag sent, 4 a partial
file present); then the expected length (int32, little-endian), the partial
file (16-bit length, then its bytes), the first answer (16-bit length, then
its bytes) and the answer to a second connection (the rest).

Run: python3 Engine/Fuzz/http_download_seeds.py (from the repository's top).
"""
import os
import struct

FOLDER = "Engine/Fuzz/corpus/http_download"


def pattern(start, length):
    return bytes((i * 7 + 3) % 256 for i in range(start, start + length))


def answer(status, body=b"", headers=(), length=None):
    reason = {200: "OK", 206: "Partial Content", 304: "Not Modified", 404: "Not Found",
              416: "Range Not Satisfiable"}.get(status, "X")
    lines = ["HTTP/1.1 %d %s" % (status, reason)]
    lines += ["%s: %s" % h for h in headers]
    if length is not None or status != 304:
        lines.append("Content-Length: %d" % (len(body) if length is None else length))
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def chunked(body, pieces):
    out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
    step = max(1, len(body) // pieces)
    for i in range(0, len(body), step):
        piece = body[i:i + step]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


def seed(flags=0, expected=0, partial=b"", first=b"", second=b""):
    return (bytes([flags]) + struct.pack("<i", expected) + struct.pack("<H", len(partial)) + partial +
            struct.pack("<H", len(first)) + first + second)


def ranged(start, total):
    return answer(206, pattern(start, total - start), [("Content-Range", "bytes %d-%d/%d" % (start, total - 1, total))])


SEEDS = {
    "whole": seed(first=answer(200, pattern(0, 250), [("ETag", '"v1"')])),
    "chunked": seed(first=chunked(pattern(0, 300), 4)),
    "truncated": seed(first=answer(200, pattern(0, 10), length=100)),
    "not_modified": seed(2 | 4, partial=b"keep me", first=answer(304, headers=[("ETag", '"T"')])),
    "refused": seed(4, partial=b"keep me", first=answer(404, b"refused")),
    "empty_body": seed(4, partial=b"keep me", first=answer(200)),
    "expected_zero": seed(1 | 4, 0, b"junk"),
    "expected_equal": seed(1 | 4, 250, pattern(0, 250)),
    "negative": seed(1 | 4, -1, pattern(0, 10)),
    "resume": seed(1 | 4, 250, pattern(0, 100), ranged(100, 250)),
    "range_ignored": seed(1 | 4, 250, pattern(0, 100), answer(200, pattern(0, 250)), answer(200, pattern(0, 250))),
    "range_refused": seed(1 | 4, 250, pattern(0, 100), answer(416, headers=[("Content-Range", "bytes */250")]),
                          answer(200, pattern(0, 250))),
    "range_elsewhere": seed(1 | 4, 250, pattern(0, 100), ranged(50, 250), answer(200, pattern(0, 250))),
    "longer_local": seed(1 | 4, 250, b"x" * 300, answer(200, pattern(0, 250))),
    "resume_no_file": seed(1, 250, b"", answer(200, pattern(0, 250))),
    "resume_error_page": seed(1 | 4, 250, pattern(0, 100), answer(500, b"error page")),
}

os.makedirs(FOLDER, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(FOLDER, name), "wb") as out:
        out.write(data)
