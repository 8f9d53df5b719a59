#!/usr/bin/env python3
"""Times the script benchmarks (Engine/Bench/scripts/) under the engine's
runner and under the reference interpreter, and prints the ratios.

  Engine/Bench/compare_scripts.py [--scriptrun PATH] [--runs N] [--cpu N] [SCRIPT...]

scriptrun defaults to the release build (build/release/tools/scriptrun; build
it with `. scripts/common.sh; engine_build release --target scriptrun`); a
sanitizer build is refused. Each script runs under both interpreters
alternately, N times each (default 5), pinned to one processor; the outputs
must agree. Printed per script: the median CPU time (user + system, from
wait4) of each and their ratio, and for the memory script the ratio of the
peak resident sizes. Targets: CPU time at most 1.0x (aim 0.8x), peak RSS at
most 1.2x.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
SCRIPTS = os.path.join(HERE, "scripts")
REFERENCE = "lua5.1"
MEMORY_SCRIPTS = {"memory.lua"}


def sanitized(binary):
    with open(binary, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__ubsan_handle" in data


def compile_source(path):
    """The compile benchmark's input: the template repeated 8000 times, as
    Engine/Bench/scriptvm/reference/compile.lua builds it."""
    with open(os.path.join(HERE, "scriptvm", "reference", "compile_template.lua")) as f:
        template = f.read()
    parts = []
    for i in range(1, 8001):
        n = i % 97
        values = {"I": i, "N": n, "M": n * 3 + 1, "K": n * 10}
        parts.append(re.sub(r"\$([A-Z])", lambda m: str(values[m.group(1)]), template))
    with open(path, "w") as f:
        f.write("".join(parts))


def measure(command, cpu):
    """(stdout, CPU seconds, peak RSS in KB) of one run."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LUA_") and k != "SCRIPTVM_GC_STRESS"}
    env["LC_ALL"] = "C"
    with tempfile.TemporaryFile() as out:
        pid = os.fork()
        if pid == 0:
            try:
                if cpu is not None:
                    os.sched_setaffinity(0, {cpu})
                os.dup2(out.fileno(), 1)
                os.execvpe(command[0], command, env)
            finally:
                os._exit(127)
        _, status, usage = os.wait4(pid, 0)
        out.seek(0)
        text = out.read()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s failed with status %d" % (" ".join(command), os.waitstatus_to_exitcode(status)))
    return text, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scriptrun", default=os.path.join(TOP, "build", "release", "tools", "scriptrun"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("scripts", nargs="*")
    args = parser.parse_args()
    if not os.path.exists(args.scriptrun):
        sys.exit("no scriptrun at %s (build the release flavour)" % args.scriptrun)
    if sanitized(args.scriptrun):
        sys.exit("%s is a sanitizer build: measure the release flavour" % args.scriptrun)
    names = args.scripts or sorted(n for n in os.listdir(SCRIPTS) if n.endswith(".lua"))
    failed = False
    with tempfile.TemporaryDirectory(prefix="scriptbench-") as scratch:
        source = os.path.join(scratch, "compile_input.lua")
        compile_source(source)
        print("%-16s %10s %10s %7s %12s" % ("script", "scriptrun", "lua5.1", "ratio", "peak RSS"))
        for name in names:
            script = os.path.join(SCRIPTS, name)
            extra = ["5", source] if name == "compile.lua" else []
            ours, theirs = [], []
            for _ in range(args.runs):
                for runs, command in ((ours, [args.scriptrun]), (theirs, [REFERENCE])):
                    runs.append(measure(command + [script] + extra, args.cpu))
            outputs = {r[0] for r in ours + theirs}
            if len(outputs) != 1:
                failed = True
                print("%-16s outputs differ: %r" % (name, sorted(outputs)))
                continue
            ours_cpu = statistics.median(r[1] for r in ours)
            theirs_cpu = statistics.median(r[1] for r in theirs)
            line = "%-16s %9.3fs %9.3fs %6.2fx" % (name, ours_cpu, theirs_cpu, ours_cpu / theirs_cpu)
            if name in MEMORY_SCRIPTS:
                ours_rss = statistics.median(r[2] for r in ours)
                theirs_rss = statistics.median(r[2] for r in theirs)
                line += " %5.2fx (%d / %d MB)" % (ours_rss / theirs_rss, ours_rss // 1024, theirs_rss // 1024)
            print(line, flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
