#!/usr/bin/env python3
"""Builds and plays the worked game of docs/AUTHORING.md from the page's own
text, so the page cannot drift from what the tools and the engine do.

  authoring_guide_check.py <tools folder> <engine> <AUTHORING.md>

The files are the page's fenced blocks whose info string holds
"file=<path>" (below the game folder); the commands are its indented lines
that start with "$T/" (a tool, $T standing for the tools folder), "cd " or
"mkdir -p ", run in page order from the folder that holds the game. The game then runs as the page runs
it, on an empty documents folder, and its console must be the page's
"console" block line for line (the documents folder's path put back to the
page's "/tmp/me/docs"). The archive the page packs is played the same way,
with the same input file, from its own folder, whose name then names the
user folder.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)(.*)$")


def read_page(text):
    files, commands, console = {}, [], None
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        m = FENCE.match(line)
        if m:
            info = (m.group(1) + m.group(2)).split()
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            named = [w[5:] for w in info if w.startswith("file=")]
            if named:
                files[named[0]] = "\n".join(body) + "\n"
            elif info and info[0] == "console":
                console = body
        elif re.match(r"^    (\$T/|cd |mkdir -p )", line):
            commands.append(line.strip())
        i += 1
    return files, commands, console


def run_engine(engine, game, docs, runtime, player):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ENGINE_")}
    env.update(XDG_DOCUMENTS_DIR=docs, XDG_RUNTIME_DIR=runtime, ENGINE_HEADLESS_FRAMES="600",
               ENGINE_HEADLESS_INPUT=player)
    done = subprocess.run([engine], cwd=game, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300)
    text = done.stdout.decode("utf-8", "replace")
    # The engine writes paths its own way: backslashes, no drive.
    text = text.replace(docs.replace("/", "\\"), "\\tmp\\me\\docs")
    return done.returncode, text.splitlines()


def compare(what, expected, got):
    if got == expected:
        return True
    print("%s: the console differs from the page's" % what)
    for n in range(max(len(expected), len(got))):
        e = expected[n] if n < len(expected) else "<none>"
        g = got[n] if n < len(got) else "<none>"
        if e != g:
            print("  line %d: page %r, engine %r" % (n + 1, e, g))
    return False


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    tools, engine, page = argv[1], os.path.abspath(argv[2]), argv[3]
    with open(page, encoding="utf-8") as f:
        files, commands, console = read_page(f.read())
    if not files or not commands or console is None:
        print("the page has no game files, tool commands or console block")
        return 1
    with tempfile.TemporaryDirectory() as top:
        game = os.path.join(top, "mygame")
        for path, body in files.items():
            full = os.path.join(game, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(body)
        here = top
        for command in commands:
            words = shlex.split(command.replace("$T", tools))
            if words[0] == "cd":
                here = os.path.normpath(os.path.join(here, words[1]))
                continue
            if words[:2] == ["mkdir", "-p"]:
                for folder in words[2:]:
                    os.makedirs(os.path.join(here, folder), exist_ok=True)
                continue
            done = subprocess.run(words, cwd=here, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            if done.returncode != 0:
                print("%s: exit %d\n%s" % (command, done.returncode, done.stdout.decode("utf-8", "replace")))
                return 1
        runtime = os.path.join(top, "run")
        os.makedirs(runtime)
        ok = True
        player = os.path.join(game, "input.txt")
        code, got = run_engine(engine, game, os.path.join(top, "docs"), runtime, player)
        ok &= code == 0 and compare("mygame", console, got)
        shipped = [line.replace("\\mygame\\", "\\shipped\\") for line in console]
        code, got = run_engine(engine, os.path.join(top, "shipped"), os.path.join(top, "docs2"), runtime, player)
        ok &= code == 0 and compare("shipped", shipped, got)
        if ok:
            print("the page's game: %d files, %d tool runs, %d console lines" % (len(files), len(commands), len(console)))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
