#!/usr/bin/env python3
"""Runs script corpora under the engine's runner (scriptrun) and compares.

  differential.py compare  SCRIPTRUN FOLDER...   each script under scriptrun and
                                                 lua5.1: stdout, exit status and
                                                 the first stderr line after the
                                                 program name must agree
  differential.py expected SCRIPTRUN FOLDER...   each script under scriptrun
                                                 against its checked-in NAME.expected
                                                 (the intended divergences,
                                                 DIVERGENCES.md)
  differential.py chunks   SCRIPTRUN FOLDER...   the compiled-chunk oracle: each
                                                 script's luac5.1 output, converted
                                                 (oracles/luac_convert.py), runs as
                                                 our compile does (stripped: as lua5.1
                                                 runs the stripped original) and equals
                                                 our dump field for field; our dump
                                                 reloads (in either byte order) and
                                                 dumps to the same bytes; the raw
                                                 luac5.1 output is refused

Every run gets a fresh scratch folder as its working folder, with the script
copied in, so chunk names read "@NAME.lua" and io works on relative names.
LUA_* variables are removed from the environment and LC_ALL is C.
SCRIPTVM_GC_STRESS passes through to scriptrun (the collector's stress run).

A script may carry a line "-- tiny: ARGS" (the benchmark scripts): ARGS are
passed to it, so the differential run stays small.
Exit status 0 when everything agrees, 1 otherwise (differences on stdout).
"""
import concurrent.futures
import difflib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

REFERENCE = "lua5.1"
REFERENCE_COMPILER = "luac5.1"
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "oracles"))
import chunk_format  # noqa: E402
import luac_convert  # noqa: E402

# A run is bounded by the processor time it uses, never by the time on the
# clock: a loaded machine stretches the second and not the first. A script
# that spins past the limit is stopped (SIGXCPU, then SIGKILL) and reported.
CPU_LIMIT = 120  # processor seconds for one run
STOPPED = (-signal.SIGXCPU, -signal.SIGKILL)


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith("LUA_")}
    env["LC_ALL"] = "C"
    return env


def scripts_in(folders):
    found = []
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            if name.endswith(".lua"):
                found.append(os.path.join(folder, name))
    return found


def tiny_args(path):
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").split("\n")[:5]:
            m = re.match(r"^-- tiny: (.*)$", line)
            if m:
                return m.group(1).split()
    return []


class Outcome:
    def __init__(self, run):
        self.status = run.returncode
        self.stdout = run.stdout
        lines = run.stderr.decode("latin-1").split("\n")
        first = lines[0] if run.stderr else ""
        # "<program>: <message>": the program's name differs between the two.
        self.message = first.split(": ", 1)[1] if ": " in first else first

    def same(self, other):
        return (self.status, self.stdout, self.message) == (other.status, other.stdout, other.message)


def run_in_scratch(command, script, args, env, content=None):
    """Runs command + [NAME.lua] + args in a fresh folder holding the script
    (or, given content, a file of that name holding those bytes)."""
    with tempfile.TemporaryDirectory(prefix="scriptdiff-") as scratch:
        name = os.path.basename(script)
        if content is None:
            shutil.copy(script, os.path.join(scratch, name))
        else:
            with open(os.path.join(scratch, name), "wb") as f:
                f.write(content)
        run = run_cpu_bounded(command + [name] + args, cwd=scratch, env=env)
        return Outcome(run)


def run_cpu_bounded(command, **kwargs):
    """subprocess.run with stdout and stderr captured, stdin empty and at most
    CPU_LIMIT seconds of processor time (set on the child once it exists:
    no preexec_fn, which is unsafe with the worker threads)."""
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          **kwargs) as child:
        try:
            resource.prlimit(child.pid, resource.RLIMIT_CPU, (CPU_LIMIT, CPU_LIMIT + 5))
        except ProcessLookupError:
            pass  # already ended and reaped
        out, err = child.communicate()
    if child.returncode in STOPPED:
        err = b"stopped after %d s of processor time\n" % CPU_LIMIT + err
    return subprocess.CompletedProcess(command, child.returncode, out, err)


def describe_difference(label_a, a, label_b, b):
    out = []
    if a.status != b.status:
        out.append("  exit status: %s %d, %s %d" % (label_a, a.status, label_b, b.status))
    if a.message != b.message:
        out.append("  stderr: %s %r\n          %s %r" % (label_a, a.message, label_b, b.message))
    if a.stdout != b.stdout:
        diff = difflib.unified_diff(a.stdout.decode("latin-1").split("\n"), b.stdout.decode("latin-1").split("\n"),
                                    label_a, label_b, lineterm="", n=1)
        out.extend("  " + line for line in list(diff)[:40])
    return "\n".join(out)


def compare(scriptrun, folders):
    env = environment()

    def one(script):
        args = tiny_args(script)
        ours = run_in_scratch([scriptrun], script, args, env)
        reference = run_in_scratch([REFERENCE], script, args, env)
        stopped = [label for label, run in (("scriptrun", ours), ("lua5.1", reference)) if run.status in STOPPED]
        if stopped:  # two runs stopped alike do not agree: neither ended
            return "%s: %s stopped after %d s of processor time" % (script, " and ".join(stopped), CPU_LIMIT)
        if ours.same(reference):
            return None
        return "%s differs:\n%s" % (script, describe_difference("lua5.1", reference, "scriptrun", ours))

    return report(one, scripts_in(folders))


def expected(scriptrun, folders):
    env = environment()

    def one(script):
        with open(script[:-4] + ".expected", "rb") as f:
            want = f.read()
        ours = run_in_scratch([scriptrun], script, tiny_args(script), env)
        if ours.status == 0 and ours.message == "" and ours.stdout == want:
            return None
        wanted = Outcome(subprocess.CompletedProcess([], 0, want, b""))
        return "%s differs:\n%s" % (script, describe_difference("expected", wanted, "scriptrun", ours))

    return report(one, scripts_in(folders))


# Scripts with constants the reference compiler folds in double precision
# (then the converter rounds them), where ours folds in single precision: the
# constants, their count and so the code differ, so their dumps are not
# compared field by field (they must still run alike).
FOLDED_IN_DOUBLE = {"numbers.lua"}
# Scripts that read debug information a stripped chunk lacks and where the
# two interpreters differ without it (DIVERGENCES.md): their stripped runs
# are not compared.
NEEDS_DEBUG_INFORMATION = {"debugupvalues.lua"}


def describe(chunk):
    out = []
    chunk_format.describe(chunk_format.read_chunk(chunk), out)
    return "\n".join(out)


def chunks(scriptrun, folders):
    env = environment()
    opmap = luac_convert.opcode_map()
    dumper = os.path.join(HERE, "dump_chunk.lua")

    def compiled(script, *flags):
        """luac5.1's output for the script, compiled as NAME.lua in a scratch folder."""
        with tempfile.TemporaryDirectory(prefix="scriptchunk-") as scratch:
            name = os.path.basename(script)
            shutil.copy(script, os.path.join(scratch, name))
            run = subprocess.run([REFERENCE_COMPILER] + list(flags) + ["-o", "out", name], cwd=scratch,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if run.returncode != 0:
                return None
            with open(os.path.join(scratch, "out"), "rb") as f:
                return f.read()

    def dump(script, chunks=()):
        """Our dump of the script, then the results of loading and dumping each
        of the given chunks (bytes, or "error: " and the load's message)."""
        with tempfile.TemporaryDirectory(prefix="scriptchunk-") as scratch:
            name = os.path.basename(script)
            shutil.copy(script, os.path.join(scratch, name))
            pairs = [name, "out0"]
            for i, chunk in enumerate(chunks, 1):
                with open(os.path.join(scratch, "in%d" % i), "wb") as f:
                    f.write(chunk)
                pairs += ["in%d" % i, "out%d" % i]
            run = subprocess.run([scriptrun, dumper] + pairs, cwd=scratch, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if run.returncode != 0:
                return None, run.stderr.decode("latin-1")
            results = []
            for i in range(len(chunks) + 1):
                with open(os.path.join(scratch, "out%d" % i), "rb") as f:
                    results.append(f.read())
            return results, ""

    def one(script):
        raw = compiled(script)
        if raw is None:
            return None  # a syntax error: nothing to compare
        stripped = compiled(script, "-s")
        name = os.path.basename(script)
        problems = []
        args = tiny_args(script)
        ours = run_in_scratch([scriptrun], script, args, env)
        converted = luac_convert.convert(raw, opmap)
        run = run_in_scratch([scriptrun], script, args, env, content=converted)
        if not run.same(ours):
            problems.append("converted luac5.1 output runs otherwise:\n" +
                            describe_difference("source", ours, "converted", run))
        run = run_in_scratch([scriptrun], script, args, env, content=luac_convert.convert(stripped, opmap))
        divergent = os.path.exists(script[:-4] + ".expected")  # lua5.1 differs on purpose
        if name not in NEEDS_DEBUG_INFORMATION and not divergent:
            reference = run_in_scratch([REFERENCE], script, args, env, content=stripped)
            if not run.same(reference):
                problems.append("converted stripped output runs otherwise than under lua5.1:\n" +
                                describe_difference("lua5.1", reference, "converted", run))
        dumps, error = dump(script)
        if dumps is None:
            return "%s: dump failed: %s" % (script, error)
        mine = dumps[0]
        if mine != converted and name not in FOLDED_IN_DOUBLE:
            a, b = describe(converted), describe(mine)
            if a != b:
                diff = difflib.unified_diff(a.split("\n"), b.split("\n"), "converted", "ours", lineterm="", n=2)
                problems.append("dump differs from the converted luac5.1 output:\n" +
                                "\n".join("  " + line for line in list(diff)[:40]))
        # Reloaded in either byte order, our dump dumps to the same bytes; the
        # reference compiler's own output is refused.
        reloads, error = dump(script, [mine, reversed_chunk(mine, 0), reversed_chunk(mine, 2), raw])
        if reloads is None:
            return "%s: reload failed: %s" % (script, error)
        for order, again in zip((1, 0, 2), reloads[1:4]):
            if again != mine:
                problems.append("dump (byte 6 = %d) does not reload to the same bytes: %r" % (order, again[:200]))
        if reloads[4] != b"error: in4: bad header in precompiled chunk":
            problems.append("raw luac5.1 output: %r" % reloads[4][:200])
        if problems:
            return "%s:\n%s" % (script, "\n".join(problems))
        return None

    return report(one, scripts_in(folders))


def reversed_chunk(chunk, order):
    """The chunk with every 4-byte field in the other byte order and header byte 6 = order."""
    f = chunk_format.read_chunk(chunk)
    w = chunk_format.Writer(big=chunk[6] == 1)
    header = bytearray(chunk_format.HEADER)
    header[6] = order
    w.parts.append(bytes(header))
    chunk_format.write_function(w, f)
    return b"".join(w.parts)


def report(check, scripts, workers=None):
    """Runs check(script) for every script in parallel; prints the failures."""
    # The processors this process may use (taskset, a container's share),
    # not all the machine has.
    workers = workers or max(2, len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(check, scripts))
    failures = [r for r in results if r]
    for r in failures:
        print(r)
    print("%d scripts, %d differ" % (len(scripts), len(failures)))
    return 1 if failures else 0


def main():
    mode, scriptrun, folders = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3:]
    if mode == "compare":
        return compare(scriptrun, folders)
    if mode == "expected":
        return expected(scriptrun, folders)
    if mode == "chunks":
        return chunks(scriptrun, folders)
    sys.stderr.write("unknown mode %s\n" % mode)
    return 2


if __name__ == "__main__":
    sys.exit(main())
