#!/usr/bin/env python3
"""Independent writer of ".kzarch" archives and of symbol-code streams.

Written from the archive format alone: raw deflate through python's zlib
(level 9, window bits -15, memory level 8), Blowfish through OpenSSL's
libcrypto (ctypes), keyed by default with the project key in
Engine/GameEngine/resource/io/DefaultCipherKey.hex. Tests, the archive-writing
code's tests and the sample game's build use it.

  kzarch_writer.py build     reads a JSON archive description (or
                             {"archives": [...]}) on stdin and writes each
  kzarch_writer.py symbols   reads {"table": [[key, count], ...],
                             "stream": [key, ...]} and prints JSON
                             {"words": [u32, ...], "bits": n,
                             "lengths": [code length per leaf]}
  python: import kzarch_writer; kzarch_writer.build_archive(desc) -> bytes

Archive description (every field optional but "out" for the command line):
  out           path written
  version       the version word (9); fields are present as for min(v, 9);
                a version below 1 writes the word twice and the plain body
  encrypted     bool; compression  int (1 stored, 2 chunked raw deflate)
  chunk_kb      uncompressed chunk size in KiB (64; written from version 7)
  reserved      the version-2 word (2); reserved4  [word, word] ([0, 0])
  option_a_off, option_b_off   bools (version 5 on)
  folders       [path, ...] as stored
  files         [{"name": n, "path": p} | {"name": n, "text": t} |
                 {"name": n, "hex": h}, ...] packed back to back in this
                 order; their records come in the same order
  records       [{"name", "offset", "size"}, ...] extra records, appended
  records_sorted  bool: write all records in ascending byte order of their
                names (equal names keep their order), the order the engine
                writes; the data stays in "files" order
  symbols       [[key, count], ...]: the symbol-code table (version 8 on)
  key_hex       a cipher key other than the project's
  override      {field: value}: forged values written in place of the
                computed ones. Fields: encrypted, compression, chunk_count,
                chunk_sizes, data_size, chunk_kb, symbol_flag,
                symbol_count, crc, header_size, compressed_size,
                folder_count, file_count, body_hex (the plain body)
  truncate      keep only this many bytes of the file
"""
import ctypes
import ctypes.util
import heapq
import json
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_FILE = os.path.join(HERE, "..", "..", "GameEngine", "resource", "io", "DefaultCipherKey.hex")


def project_key():
    with open(KEY_FILE) as f:
        return bytes.fromhex("".join(f.read().split()))


class Cipher:
    """ECB Blowfish with the engine's block convention: each 8-byte block is
    two little-endian 32-bit halves (OpenSSL packs them big-endian)."""

    def __init__(self, key):
        if not key or 0 in key:
            raise ValueError("the key must be 1-56 non-zero bytes")
        self.lib = ctypes.CDLL(ctypes.util.find_library("crypto"))
        self.schedule = ctypes.create_string_buffer(4 * (18 + 4 * 256))
        self.lib.BF_set_key(self.schedule, len(key), key)

    def _run(self, data, encrypt):
        n = len(data) - len(data) % 8
        swapped = bytearray()
        for i in range(0, n, 4):
            swapped += data[i:i + 4][::-1]
        out = ctypes.create_string_buffer(8)
        result = bytearray()
        for i in range(0, n, 8):
            block = bytes(swapped[i:i + 8])
            self.lib.BF_ecb_encrypt(block, out, self.schedule, 1 if encrypt else 0)
            result += out.raw
        plain = bytearray()
        for i in range(0, n, 4):
            plain += result[i:i + 4][::-1]
        return bytes(plain) + bytes(data[n:])

    def encrypt(self, data):
        return self._run(data, True)

    def decrypt(self, data):
        return self._run(data, False)


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
    return c.compress(data) + c.flush()


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def encode_chunks(data, k, cipher):
    """The chunk stream: K-byte pieces (the last padded with zeros), each
    deflated unless that takes K bytes or more, then enciphered."""
    stored, sizes = bytearray(), []
    for at in range(0, len(data), k):
        piece = data[at:at + k]
        piece += bytes(k - len(piece))
        packed = raw_deflate(piece)
        if len(packed) >= k:
            packed = piece
        if cipher:
            packed = cipher.encrypt(packed)
        stored += packed
        sizes.append(len(packed))
    return bytes(stored), sizes


def file_bytes(entry):
    if "path" in entry:
        with open(entry["path"], "rb") as f:
            return f.read()
    if "hex" in entry:
        return bytes.fromhex(entry["hex"])
    return entry.get("text", "").encode("latin-1")


def build_archive(desc):
    ov = desc.get("override", {})
    field = lambda name, value: ov.get(name, value)
    version = desc.get("version", 9)
    v = min(version, 9)
    encrypted = bool(desc.get("encrypted", False))
    compression = desc.get("compression", 1)
    chunk_kb = desc.get("chunk_kb", 64) if v >= 7 else 64
    key = bytes.fromhex(desc["key_hex"]) if "key_hex" in desc else project_key()
    cipher = Cipher(key) if encrypted else None

    data, records = bytearray(), []
    for entry in desc.get("files", []):
        content = file_bytes(entry)
        records.append((entry["name"].encode("latin-1"), len(data), len(content)))
        data += content
    for r in desc.get("records", []):
        records.append((r["name"].encode("latin-1"), r["offset"], r["size"]))
    if desc.get("records_sorted"):
        records.sort(key=lambda r: r[0])

    body = bytearray()
    folders = [f.encode("latin-1") for f in desc.get("folders", [])]
    body += u32(field("folder_count", len(folders)))
    for f in folders:
        body += u32(len(f)) + f
    body += u32(field("file_count", len(records)))
    for name, offset, size in records:
        body += u32(len(name)) + name + u32(0) + u32(offset) + u32(size)
    if "body_hex" in ov:
        body = bytearray.fromhex(ov["body_hex"])
    body = bytes(body)

    if compression == 2 and v >= 3:
        area, sizes = encode_chunks(bytes(data), chunk_kb * 1024, cipher)
        data_size = len(area)
    else:
        area, sizes, data_size = bytes(data), [], len(data)

    out = bytearray(u32(version))
    if version < 1:
        out += u32(version) + body
        return finish(out + area, desc)
    out += u32(field("encrypted", 1 if encrypted else 0))
    if v >= 2:
        out += u32(desc.get("reserved", 2))
    if v >= 3:
        out += u32(field("compression", compression))
        sizes = field("chunk_sizes", sizes)
        out += u32(field("chunk_count", len(sizes)))
        for s in sizes:
            out += u32(s)
        out += u32(field("data_size", data_size))
    if v >= 4:
        for w in desc.get("reserved4", [0, 0]):
            out += u32(w)
    if v >= 5:
        out += u32(1 if desc.get("option_a_off") else 0)
        out += u32(1 if desc.get("option_b_off") else 0)
    if v >= 7:
        out += u32(field("chunk_kb", chunk_kb))
    if v >= 8:
        table = desc.get("symbols")
        out += bytes([field("symbol_flag", 1 if table is not None else 0)])
        if table is not None:
            out += u32(field("symbol_count", len(table)))
            for k, count in table:
                out += struct.pack("<QI", k, count)
    if v >= 9:
        out += u32(field("crc", zlib.crc32(body)))
    out += u32(field("header_size", len(body)))
    stored_body = cipher.encrypt(body) if cipher else body
    if v >= 6 and compression == 2:
        packed = raw_deflate(stored_body)
        out += u32(field("compressed_size", len(packed))) + packed
    else:
        out += stored_body
    return finish(out + area, desc)


def finish(out, desc):
    if "truncate" in desc:
        out = out[:desc["truncate"]]
    return bytes(out)


def build_tree(table):
    """The code of every leaf as a list of branch bits, root first: leaves in
    table order (repeated keys add up), a queue by count in which equal
    counts leave in the order they entered, and 32-bit count sums."""
    leaves, order = {}, []
    for k, count in table:
        if k not in leaves:
            leaves[k] = 0
            order.append(k)
        leaves[k] = (leaves[k] + count) & 0xFFFFFFFF
    queue, serial = [], 0
    for k in order:
        heapq.heappush(queue, (leaves[k], serial, ("leaf", k)))
        serial += 1
    while len(queue) > 1:
        ca, _, a = heapq.heappop(queue)
        cb, _, b = heapq.heappop(queue)
        heapq.heappush(queue, ((ca + cb) & 0xFFFFFFFF, serial, ("inner", a, b)))
        serial += 1
    codes = {}
    if queue:
        stack = [(queue[0][2], [])]
        while stack:
            node, path = stack.pop()
            if node[0] == "leaf":
                codes[node[1]] = path
            else:
                stack.append((node[1], path + [0]))
                stack.append((node[2], path + [1]))
    return order, codes


def encode_symbols(table, stream):
    order, codes = build_tree(table)
    bits = []
    for k in stream:
        bits += codes[k]
    words = [0] * ((len(bits) + 31) // 32)
    for i, b in enumerate(bits):
        words[i // 32] |= b << (i % 32)
    return {"words": words, "bits": len(bits), "lengths": [len(codes[k]) for k in order]}


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    request = json.load(sys.stdin)
    if command == "build":
        for desc in request.get("archives", [request]):
            with open(desc["out"], "wb") as f:
                f.write(build_archive(desc))
    elif command == "symbols":
        json.dump(encode_symbols(request["table"], request["stream"]), sys.stdout)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
