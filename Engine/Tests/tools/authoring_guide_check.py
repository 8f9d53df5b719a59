#!/usr/bin/env python3
"""Builds and plays the worked games of docs/AUTHORING.md by running the
page's own commands as a reader pastes them into a terminal, so the page
cannot drift from what the tools and the engine do.

  authoring_guide_check.py <build folder> <AUTHORING.md>

The page is taken in its own order, in one bash session, as in a terminal:
the folder a `cd` goes into and a variable a command sets (`T`) stay for
the commands after it. The session starts in an empty folder, without
the ENGINE_ and language variables, T, XDG_DOCUMENTS_DIR and
XDG_RUNTIME_DIR, so nothing the page does not set reaches its commands.

- An indented block is a block of commands, run as it stands, from the
  folder the commands above it left the session in. Two renames are made
  to its text, both plain textual renames that keep every command
  otherwise as written: "/path/to/build/release", which the page tells
  the reader to write their own build folder for, becomes the build
  folder the check is given; "/tmp/me", where the page makes its games,
  becomes a folder of the check's own, which is not made beforehand (the
  page's set-up makes it), so that parallel runs of the check do not
  meet. A command of the block that fails fails the check.
- A fenced block whose info string holds "file=<path>" writes that file
  ("/tmp/me" renamed as above; with "append" in the info string the block
  is added at the end), into a folder the page's commands made. A
  rendered page does not show the info string, so the text since the
  block before must name the file, in backticks, by its whole path or by
  an end of it (`src/Room.txt`).
- A block of commands that starts the engine (".../app/engine/GameEngine")
  is a run, and what it prints is its console. It must name its documents
  and runtime folders (XDG_DOCUMENTS_DIR, XDG_RUNTIME_DIR), every command
  must succeed, and the engine must have taken its single-instance lock in
  the runtime folder (it does not make that folder, and without it runs
  without the lock, silently: the page's set-up makes it).
- A "console" block is the console of the last run above it, line for
  line, with the check's folder written back as the page's ("\\tmp\\me", the
  engine's way). With "only=<text>" in its info string it shows only the
  lines that start with that text; the other lines of the run must be
  those of the last console block shown whole ("among these lines"). A
  run with no console block of its own plays in the folder the text before
  it names as the one it runs from ("Run from `shipped/`"): it must start
  there and print the lines of the last console block shown whole, with
  that folder's name for the name of the folder that block's run started
  in (the page's "the same lines as from `mygame/`").
- A console line that the text after a run quotes in backticks, one that
  names a folder of the page's the engine's way (`Created
  "\\tmp\\me\\docs\\...".`), must be a line of that run's console.
- Each run is played a second time at once, from the folder it started
  in, pinned to one processor: the machine must not change the console,
  save the render device's own report of it ("render: device ... level
  5" and "render: effect quality index 1" on two or more processors are
  "level 4" and "index 2" on one, as the page says). The processors are
  those the process may use, so the first play expects what the check's
  own give: a check started on one processor expects the one-processor
  lines from both. (So a run starts by emptying its documents folder, as
  the page's runs do.)
- Any other fenced block (```lua, ```text without a file) is only shown.
"""
import os
import queue
import re
import shlex
import subprocess
import sys
import tempfile
import threading

FENCE = re.compile(r"^```(\S*)(.*)$")
# The folder the text before a run names as the one it runs from.
RUNS_FROM = re.compile(r"\b[Ff]rom `([^`/\s]+)/`")
PAGE_TOP = "/tmp/me"
PAGE_TOP_WORD = re.compile(r"/tmp/me(?![\w.-])")
PAGE_BUILD = "/path/to/build/release"
ENGINE_COMMAND = re.compile(r"(\S*/app/engine/(GameEngine))(?!\S)")
HIDDEN = ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "T", "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR", "CDPATH",
          "BASH_ENV", "ENV")
BLOCK_SECONDS = 900
# What one processor changes in the render device's report (ENGINE_RENDER_TRACE).
ONE_PROCESSOR = ((re.compile(r"^(render: device .* level )5$"), r"\g<1>4"),
                 (re.compile(r"^render: effect quality index 1$"), "render: effect quality index 2"))


def read_page(text):
    """The page's steps in page order: ("file", path, body, append, text
    before it), ("commands", text, first line number), ("console", only,
    lines) and, before each block and at the end, ("text", the page's text
    since the block before)."""
    steps = []
    lines = text.splitlines()
    since = []  # the page's text since the block before
    i = 0
    while i < len(lines):
        line = lines[i]
        m = FENCE.match(line)
        indented = line.startswith("    ") and (i == 0 or not lines[i - 1].strip())
        if (m or indented) and since:
            steps.append(("text", "\n".join(since)))
        if m:
            info = (m.group(1) + m.group(2)).split()
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            named = [w[5:] for w in info if w.startswith("file=")]
            if named:
                steps.append(("file", named[0], "\n".join(body) + "\n", "append" in info, "\n".join(since)))
            elif info and info[0] == "console":
                only = [w[5:] for w in info[1:] if w.startswith("only=")]
                steps.append(("console", only[0] if only else None, body))
            since = []
        elif indented:
            first = i + 1
            block = []
            while i < len(lines) and lines[i].startswith("    "):
                block.append(lines[i][4:])
                i += 1
            steps.append(("commands", "\n".join(block), first))
            since = []
            continue
        else:
            since.append(line)
        i += 1
    if since:
        steps.append(("text", "\n".join(since)))
    return steps


def names_file(text, path):
    # The text names the file when a backticked span is its path or an end of it.
    return any(path == span or path.endswith("/" + span) for span in re.findall(r"`([^`\s]+)`", text))


def engine_path(path):
    # The engine writes paths its own way: backslashes, no drive.
    return path.replace("/", "\\")


class Session:
    """One bash session fed the page's blocks; each block's output is read
    up to a marker line the session prints after it."""

    def __init__(self, cwd, env):
        self.token = "authoring-guide-check-%d" % os.getpid()
        read_end, write_end = os.pipe()
        # The commands come on a descriptor of their own: the programs they
        # start get no standard input to read them from.
        self.process = subprocess.Popen(["bash", "--norc", "--noprofile", "/dev/fd/%d" % read_end], cwd=cwd, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        pass_fds=(read_end,), start_new_session=True)
        os.close(read_end)
        self.commands = os.fdopen(write_end, "w", encoding="utf-8")
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.cwd = cwd
        self._send("trap 'printf \"%%s failed %%s: %%s\\n\" %s \"$?\" \"$BASH_COMMAND\"' ERR" % self.token)
        assert self.run("true")[1] == []

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("utf-8", "replace"))
        self.lines.put(None)

    def _send(self, text):
        self.commands.write(text + "\n")
        self.commands.flush()

    def run(self, text, processors=None):
        """Runs text in the session (its processors pinned to the given set
        meanwhile); answers its output, the commands that failed, and leaves
        self.cwd the folder it ended in."""
        everything = os.sched_getaffinity(self.process.pid)
        if processors:
            os.sched_setaffinity(self.process.pid, processors)
        try:
            self._send(text)
            self._send("printf '%%s done %%s\\n' %s \"$PWD\"" % self.token)
            output, failed = [], []
            while True:
                line = self.lines.get(timeout=BLOCK_SECONDS)
                if line is None:
                    raise RuntimeError("the shell ended:\n" + "".join(output))
                at = line.find(self.token)
                if at < 0:
                    output.append(line)
                    continue
                if at:
                    output.append(line[:at])
                what = line[at + len(self.token) + 1:].rstrip("\n")
                if what.startswith("failed "):
                    failed.append(what[len("failed "):])
                else:
                    self.cwd = what[len("done "):]
                    return "".join(output).splitlines(), failed
        finally:
            if processors:
                os.sched_setaffinity(self.process.pid, everything)

    def close(self):
        self.commands.close()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)
            self.process.wait()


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


class Run:
    """A run of the engine: where it started, the folder the page says it
    runs from (None when the text before it names none), its two consoles
    (as played, then on one processor) with the check's folders written
    back as the page's, and whether a console block showed it."""

    def __init__(self, line, folder, named, plays):
        self.line, self.folder, self.named, self.plays, self.shown = line, folder, named, plays, False

    def name(self, play):
        return "the run at line %d (from %s%s)" % (self.line, self.folder, ", on one processor" if play else "")


class Check:

    def __init__(self, build, top):
        self.build, self.top, self.ok = build, top, True
        self.runs, self.whole = [], None  # the last console block shown whole and its run
        self.before = ""  # the page's text before the block at hand
        self.quoted = None  # the run the text at hand may quote
        self.counts = dict(files=0, blocks=0, runs=0, consoles=0, plays=0)

    def rename(self, text):
        text = text.replace(PAGE_BUILD, self.build)
        return PAGE_TOP_WORD.sub(lambda m: self.top, text)

    def written_back(self, lines):
        # The check's own folder as the page's, in the engine's form and as given.
        return [line.replace(engine_path(self.top), engine_path(PAGE_TOP)).replace(self.top, PAGE_TOP)
                for line in lines]

    def fail(self, text):
        print(text)
        self.ok = False

    def write_file(self, path, body, append, before):
        self.counts["files"] += 1
        if not names_file(before, path):
            self.fail("the text before the block of %s does not name the file" % path)
        full = self.rename(path)
        if not os.path.isdir(os.path.dirname(full)):
            self.fail("%s: its folder was not made by the page's commands" % path)
            return False
        with open(full, "a" if append else "w", encoding="utf-8") as f:
            f.write(body)
        return True

    def commands(self, session, text, line):
        self.counts["blocks"] += 1
        block = self.rename(text)
        engine = ENGINE_COMMAND.search(block)
        start = session.cwd
        if not engine:
            self.quoted = None
            output, failed = session.run(block)
            for command in failed:
                self.fail("the commands at line %d: failed (exit %s)\n%s" % (line, command, "\n".join(output)))
            return not failed
        folders = {}
        for variable in ("XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"):
            named = re.search(r"(?:^|\s)%s=(\S+)" % variable, block)
            if not named:
                self.fail("the run at line %d does not name its %s" % (line, variable))
                return False
            folders[variable] = named.group(1)
        runtime = os.path.join(start, folders["XDG_RUNTIME_DIR"])
        plays = []
        for processors in (None, {min(os.sched_getaffinity(0))}):
            if session.cwd != start:
                session.run("cd " + shlex.quote(start))
            output, failed = session.run(block, processors)
            for command in failed:
                self.fail("the run at line %d: failed (exit %s)\n%s" % (line, command, "\n".join(output)))
            if failed:
                return False
            plays.append(self.written_back(output))
            self.counts["plays"] += 1
        lock = os.path.join(runtime, engine.group(2) + ".lock")
        if not os.path.isfile(lock):
            # A runtime folder that is not there gives no lock, silently.
            self.fail("the run at line %d took no single-instance lock: no %s (is its runtime folder made?)" %
                      (line, lock.replace(self.top, PAGE_TOP)))
        self.end_run()
        named = RUNS_FROM.search(self.before)
        self.runs.append(Run(line, os.path.basename(session.cwd), named.group(1) if named else None, plays))
        self.quoted = self.runs[-1]
        self.counts["runs"] += 1
        return True

    def text(self, text):
        # The console lines the text quotes, the ones naming the page's
        # folders, are lines of the run above it.
        self.before = text
        if not self.quoted:
            return
        for span in re.findall(r"`([^`]+)`", text):
            if engine_path(PAGE_TOP) + "\\" in span and span not in self.quoted.plays[0]:
                self.fail("%s does not print the line the page quotes after it: %r" % (self.quoted.name(0), span))

    def expected(self, lines):
        # What each play of a run must print when the page shows lines: as
        # played on the check's processors, then on one.
        pinned = on_one_processor(lines)
        return [pinned if len(os.sched_getaffinity(0)) == 1 else lines, pinned]

    def console(self, only, lines):
        self.counts["consoles"] += 1
        if not self.runs:
            self.fail("a console block before any run")
            return
        run = self.runs[-1]
        run.shown = True
        for play, (expected, got) in enumerate(zip(self.expected(lines), run.plays)):
            if only is None:
                self.ok &= compare(run.name(play), expected, got)
                continue
            self.ok &= compare(run.name(play) + ", its lines that start with %r" % only, expected,
                               [line for line in got if line.startswith(only)])
            if self.whole:
                rest = [line for line in self.expected(self.whole[0])[play] if not line.startswith(only)]
                self.ok &= compare(run.name(play) + ", its other lines", rest,
                                   [line for line in got if not line.startswith(only)])
        if only is None:
            self.whole = (lines, run)

    def end_run(self):
        # A run no console block showed prints the lines of the last one
        # shown whole, from the folder it started in.
        if not self.runs or self.runs[-1].shown:
            return
        run = self.runs[-1]
        if not self.whole:
            self.fail("%s: no console block shows what it prints" % run.name(0))
            return
        lines, before = self.whole
        if not run.named:
            self.fail("%s: the text before it names no folder it runs from (\"from `<folder>/`\")" % run.name(0))
            return
        if run.folder != run.named:
            self.fail("%s: the page runs it from %s/" % (run.name(0), run.named))
        lines = [line.replace("\\%s\\" % before.folder, "\\%s\\" % run.named) for line in lines]
        for play, (expected, got) in enumerate(zip(self.expected(lines), run.plays)):
            self.ok &= compare(run.name(play) + ", as the one at line %d" % before.line, expected, got)
        run.shown = True


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    build, page = os.path.abspath(argv[1]), argv[2]
    with open(page, encoding="utf-8") as f:
        steps = read_page(f.read())
    kinds = [step[0] for step in steps]
    if not all(kind in kinds for kind in ("file", "commands", "console")):
        print("the page has no game files, commands or console block")
        return 1
    with tempfile.TemporaryDirectory(prefix="authoring-guide-") as root:
        start = os.path.join(root, "start")
        os.mkdir(start)
        check = Check(build, os.path.join(root, "me"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("ENGINE_") and k not in HIDDEN}
        session = Session(start, env)
        try:
            for step in steps:
                if step[0] == "text":
                    check.text(step[1])
                    going = True
                elif step[0] == "file":
                    going = check.write_file(*step[1:])
                elif step[0] == "commands":
                    going = check.commands(session, step[1], step[2])
                else:
                    check.console(step[1], step[2])
                    going = True
                if step[0] != "text":
                    check.before = ""  # a block's text is only the text right before it
                if not going:
                    break
            else:
                check.end_run()
        finally:
            session.close()
        if check.ok:
            print("the page's games: %(files)d files, %(blocks)d blocks of commands, %(runs)d runs, "
                  "%(consoles)d console blocks, %(plays)d plays" % check.counts)
        return 0 if check.ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
