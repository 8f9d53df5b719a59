#!/usr/bin/env python3
"""Builds and plays the worked games of docs/AUTHORING.md from the page's own
text, so the page cannot drift from what the tools and the engine do.

  authoring_guide_check.py <tools folder> <engine> <AUTHORING.md>

The page is taken in its own order. A fenced block whose info string
holds "file=<path>" writes that file (the path below the first game's
folder, "mygame"; with "append" in the info string the block is added at
the end of the file); an indented line that starts with "$T/" (a tool, $T
standing for the tools folder), "cd " or "mkdir -p " is run, and so is an
indented "for" loop (from its "for" line to its "done", by bash with T
set); "/tmp/me", where the page starts, stands for the check's own folder
wherever a command names it. A "console" block is a run of a game as the
page runs it, played once the whole page is built: from the folder the
page's commands stand in where the block is, with that folder's
"input.txt" as the player when there is one, on an empty documents folder
("/tmp/me/docs" unless the block names another), the language variables
unset unless the block's info string sets them ("console NAME=value ..."
adds to the environment, paths below "/tmp/me" taken to the check's own
folder). Its console must be the block line for line, with the check's
folders written back as the page's; a block whose info string holds
"only=<text>" shows only the lines that start with that text, and only
those are compared.

Each block is played from its folder, then from that folder on one
processor: the machine must not change the console, save the render
device's own report of it ("render: device ... level 5" and "render:
effect quality index 1" on two or more processors are "level 4" and
"index 2" on one, as the page says). The processors are those the
process may use, so the first run expects what the check's own give: a
check started on one processor (a pinned run, a container with one)
expects the one-processor lines from both. A block played from the first game's
folder is also played from the folder the page ships that game in,
"shipped", whose name then stands for "mygame" in the lines, with the
first game's input file.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)(.*)$")
COMMAND = re.compile(r"^    (\$T/|cd |mkdir -p |for )")
PAGE_TOP = "/tmp/me"
LANGUAGE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANG")
# What one processor changes in the render device's report (ENGINE_RENDER_TRACE).
ONE_PROCESSOR = ((re.compile(r"^(render: device .* level )5$"), r"\g<1>4"),
                 (re.compile(r"^render: effect quality index 1$"), "render: effect quality index 2"))


def read_page(text):
    """The page's steps in page order: ("file", path, body, append),
    ("command", text) and ("console", info words, lines)."""
    steps = []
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
                steps.append(("file", named[0], "\n".join(body) + "\n", "append" in info))
            elif info and info[0] == "console":
                steps.append(("console", dict(w.split("=", 1) for w in info[1:]), body))
        elif COMMAND.match(line):
            if line.startswith("    for "):
                loop = [line[4:]]
                while i + 1 < len(lines) and lines[i].rstrip() != "    done":
                    i += 1
                    loop.append(lines[i][4:])
                steps.append(("command", "\n".join(loop)))
            else:
                steps.append(("command", line.strip()))
        i += 1
    return steps


def to_check(path, top):
    # A page path below "/tmp/me" as a path below the check's own folder.
    if path == PAGE_TOP or path.startswith(PAGE_TOP + "/"):
        return top + path[len(PAGE_TOP):]
    return path


def engine_path(path):
    # The engine writes paths its own way: backslashes, no drive.
    return path.replace("/", "\\")


def one_processor():
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def run_engine(engine, game, top, assignments, player, pinned):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ENGINE_") and k not in LANGUAGE_VARIABLES}
    for name, value in assignments.items():
        env[name] = to_check(value, top)
    page_docs = assignments.get("XDG_DOCUMENTS_DIR", PAGE_TOP + "/docs")
    docs = tempfile.mkdtemp(prefix="docs-", dir=top)
    env.update(XDG_DOCUMENTS_DIR=docs, XDG_RUNTIME_DIR=os.path.join(top, "run"), ENGINE_HEADLESS_FRAMES="600")
    if player:
        env["ENGINE_HEADLESS_INPUT"] = player
    done = subprocess.run([engine], cwd=game, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300, preexec_fn=one_processor if pinned else None)
    text = done.stdout.decode("utf-8", "replace")
    text = text.replace(engine_path(docs), engine_path(page_docs)).replace(engine_path(top), engine_path(PAGE_TOP))
    return done.returncode, text.splitlines()


def on_one_processor(lines):
    out = []
    for line in lines:
        for pattern, replacement in ONE_PROCESSOR:
            line = pattern.sub(replacement, line)
        out.append(line)
    return out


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


def write_file(game, path, body, append):
    full = os.path.normpath(os.path.join(game, path))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "a" if append else "w", encoding="utf-8") as f:
        f.write(body)


def run_command(command, here, tools, top):
    """Runs one command from the folder here; the folder it leaves the page
    in, or None when it failed."""
    if command.startswith("for "):
        done = subprocess.run(["bash", "-e", "-c", command], cwd=here, env=dict(os.environ, T=tools),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    else:
        words = [to_check(w, top) for w in shlex.split(command.replace("$T", tools))]
        if words[0] == "cd":
            return os.path.normpath(os.path.join(here, words[1]))
        if words[:2] == ["mkdir", "-p"]:
            for folder in words[2:]:
                os.makedirs(os.path.join(here, folder), exist_ok=True)
            return here
        done = subprocess.run(words, cwd=here, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if done.returncode != 0:
        print("%s: exit %d\n%s" % (command, done.returncode, done.stdout.decode("utf-8", "replace")))
        return None
    return here


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    tools, engine, page = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    with open(page, encoding="utf-8") as f:
        steps = read_page(f.read())
    kinds = [step[0] for step in steps]
    if not all(kind in kinds for kind in ("file", "command", "console")):
        print("the page has no game files, tool commands or console block")
        return 1
    with tempfile.TemporaryDirectory() as top:
        game = os.path.join(top, "mygame")
        here = top
        consoles = []
        for step in steps:
            if step[0] == "file":
                write_file(game, *step[1:])
            elif step[0] == "command":
                here = run_command(step[1], here, tools, top)
                if here is None:
                    return 1
            else:
                consoles.append((step[1], step[2], here))
        os.makedirs(os.path.join(top, "run"), exist_ok=True)
        ok = True
        plays = 0
        for assignments, console, folder in consoles:
            only = assignments.pop("only", None)
            player = os.path.join(folder, "input.txt")
            pinned = on_one_processor(console)
            # What a run that is not pinned sees: the check's own processors.
            given = pinned if len(os.sched_getaffinity(0)) == 1 else console
            runs = [(os.path.basename(folder), folder, given, False),
                    (os.path.basename(folder) + " on one processor", folder, pinned, True)]
            if folder == game:
                shipped = [line.replace("\\mygame\\", "\\shipped\\") for line in given]
                runs.append(("shipped", os.path.join(top, "shipped"), shipped, False))
            for name, where, expected, pinned in runs:
                name = " ".join([name] + ["%s=%s" % item for item in assignments.items()])
                code, got = run_engine(engine, where, top, assignments, player if os.path.isfile(player) else None,
                                       pinned)
                if only is not None:
                    got = [line for line in got if line.startswith(only)]
                if code != 0:
                    print("%s: exit %d" % (name, code))
                ok &= code == 0 and compare(name, expected, got)
                plays += 1
        if ok:
            print("the page's games: %d files, %d commands, %d console blocks (%s lines), %d plays" %
                  (kinds.count("file"), kinds.count("command"), len(consoles),
                   ", ".join(str(len(c)) for _, c, _ in consoles), plays))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
