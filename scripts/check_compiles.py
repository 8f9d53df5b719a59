#!/usr/bin/env python3
"""Runs the compiler's front end (-fsyntax-only) over every C and C++ unit of
a configured build, in parallel, and fails when a unit does not compile or
warns (the flavours build with -Werror).

  check_compiles.py <build folder>

The build's own compile commands (compile_commands.json) are used, so the
check sees what a build would: the flavour's compiler and flags, the unity
batches, the precompiled headers (which must be built first). Code generation
and linking are left out, which is where a build spends most of its time:
./test.sh uses this to prove the fuzz flavour (clang) still compiles without
building it.

A unit that passed is not checked again while its command and the contents
of every file it read are the same (a record per unit in
<build folder>/compile-check/).
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import threading


def syntax_only(words, depfile):
    """The compile command with its output dropped, -fsyntax-only added and
    the files it reads written to depfile."""
    out = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-c", "-MD", "-MMD"):
            continue
        out.append(word)
    return out[:1] + ["-fsyntax-only", "-MD", "-MF", depfile] + out[1:]


def read_depfile(path):
    """The files a make-style dependency file lists (after "target:")."""
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    _, _, deps = text.partition(": ")
    return [d.replace("\\ ", " ") for d in re.split(r"(?<!\\)\s+", deps.strip()) if d]


class Digests:
    """Content digests of files, each file read once a run."""

    def __init__(self):
        self.known = {}
        self.lock = threading.Lock()

    def of(self, path):
        with self.lock:
            if path in self.known:
                return self.known[path]
        try:
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
        except OSError:
            digest = None
        with self.lock:
            self.known[path] = digest
        return digest


def main():
    build = os.path.abspath(sys.argv[1])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    # The precompiled headers' own units are built, not checked.
    entries = [e for e in entries if not e["file"].endswith("cmake_pch.hxx.cxx")]
    records = os.path.join(build, "compile-check")
    os.makedirs(records, exist_ok=True)
    digests = Digests()
    workers = max(1, len(os.sched_getaffinity(0)))

    def check(index_entry):
        index, entry = index_entry
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        key = hashlib.sha1(("%s\0%s" % (entry["directory"], "\0".join(words))).encode()).hexdigest()
        record = os.path.join(records, key + ".json")
        try:
            with open(record) as f:
                seen = json.load(f)
            if all(digests.of(os.path.join(entry["directory"], p)) == d for p, d in seen.items()):
                return entry["file"], 0, "", True
        except (OSError, ValueError):
            pass
        depfile = os.path.join(records, key + ".d")
        run = subprocess.run(syntax_only(words, depfile), cwd=entry["directory"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        text = run.stdout.decode("utf-8", "replace")
        if run.returncode == 0 and not text.strip():
            # Read after the run: a file changed during it is checked again.
            seen = {p: digests.of(os.path.join(entry["directory"], p)) for p in read_depfile(depfile)}
            with open(record + ".tmp", "w") as f:
                json.dump(seen, f)
            os.replace(record + ".tmp", record)
        return entry["file"], run.returncode, text, False

    failures = reused = 0
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for name, code, text, cached in pool.map(check, enumerate(entries)):
            reused += cached
            if code != 0 or text.strip():
                failures += 1
                print("%s:\n%s" % (name, text), end="" if text.endswith("\n") else "\n")
    print("compile check of %s: %d units (%d unchanged since they passed), %d did not compile cleanly" %
          (build, len(entries), reused, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
