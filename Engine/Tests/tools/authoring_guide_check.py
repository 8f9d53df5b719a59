#!/usr/bin/env python3
"""Builds and plays the worked game of docs/AUTHORING.md from the page's own
text, so the page cannot drift from what the tools and the engine do.

  authoring_guide_check.py <tools folder> <engine> <AUTHORING.md>

The files are the page's fenced blocks whose info string holds
"file=<path>" (below the game folder); the commands are its indented lines
that start with "$T/" (a tool, $T standing for the tools folder), "cd " or
"mkdir -p ", run in page order from the folder that holds the game (the
page's "/tmp/me"). Each "console" block is then a run of the game as the
page runs it, with the input file the page writes: on an empty documents
folder ("/tmp/me/docs" unless the block names another), the language
variables unset unless the block's info string sets them ("console
NAME=value ..." adds to the environment, paths below "/tmp/me" taken to
the check's own folder). Its console must be the block line for line, with
the check's folders written back as the page's. Each block is played three
times: from the game folder, from the game folder on one processor (the
machine must not change the console), and from the folder the page ships
the game in, "shipped", whose name then stands for "mygame" in the lines.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)(.*)$")
PAGE_TOP = "/tmp/me"
LANGUAGE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANG")


def read_page(text):
    files, commands, consoles = {}, [], []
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
                consoles.append((dict(w.split("=", 1) for w in info[1:]), body))
        elif re.match(r"^    (\$T/|cd |mkdir -p )", line):
            commands.append(line.strip())
        i += 1
    return files, commands, consoles


def engine_path(path):
    # The engine writes paths its own way: backslashes, no drive.
    return path.replace("/", "\\")


def one_processor():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def run_engine(engine, game, top, assignments, player, pinned):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ENGINE_") and k not in LANGUAGE_VARIABLES}
    for name, value in assignments.items():
        env[name] = top + value[len(PAGE_TOP):] if value.startswith(PAGE_TOP + "/") else value
    page_docs = assignments.get("XDG_DOCUMENTS_DIR", PAGE_TOP + "/docs")
    docs = tempfile.mkdtemp(prefix="docs-", dir=top)
    env.update(XDG_DOCUMENTS_DIR=docs, XDG_RUNTIME_DIR=os.path.join(top, "run"), ENGINE_HEADLESS_FRAMES="600",
               ENGINE_HEADLESS_INPUT=player)
    done = subprocess.run([engine], cwd=game, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300, preexec_fn=one_processor if pinned else None)
    text = done.stdout.decode("utf-8", "replace")
    text = text.replace(engine_path(docs), engine_path(page_docs)).replace(engine_path(top), engine_path(PAGE_TOP))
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
    tools, engine, page = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    with open(page, encoding="utf-8") as f:
        files, commands, consoles = read_page(f.read())
    if not files or not commands or not consoles:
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
        os.makedirs(os.path.join(top, "run"))
        ok = True
        player = os.path.join(game, "input.txt")
        for assignments, console in consoles:
            shipped = [line.replace("\\mygame\\", "\\shipped\\") for line in console]
            for name, folder, expected, pinned in (("mygame", game, console, False),
                                                   ("mygame on one processor", game, console, True),
                                                   ("shipped", os.path.join(top, "shipped"), shipped, False)):
                name = " ".join([name] + ["%s=%s" % item for item in assignments.items()])
                code, got = run_engine(engine, folder, top, assignments, player, pinned)
                if code != 0:
                    print("%s: exit %d" % (name, code))
                ok &= code == 0 and compare(name, expected, got)
        if ok:
            print("the page's game: %d files, %d tool runs, %d console blocks (%s lines), each played 3 times" %
                  (len(files), len(commands), len(consoles), ", ".join(str(len(c)) for _, c in consoles)))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
