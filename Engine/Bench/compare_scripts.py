#!/usr/bin/env python3
"""Times the script benchmarks (Engine/Bench/scripts/) under the engine's
runner and under the reference interpreter, and prints the ratios.

  Engine/Bench/compare_scripts.py [--scriptrun PATH] [--runs N] [--cpu N] [SCRIPT...]

scriptrun defaults to the release build (build/release/tools/scriptrun; build
it with `. scripts/common.sh; engine_build release --target scriptrun`); a
sanitizer build is refused. Each script runs under both interpreters
alternately, N times each (default 5), pinned to one processor; the outputs
must agree. Printed per script: the minimum and the median CPU time (user +
system, from wait4) of each, the ratios of the minima and of the medians
(the minimum is the figure a shared machine disturbs least), and the ratio
of the median peak resident sizes; then the geometric means of the ratios
over the set and whether the targets hold: a geometric mean of at most
0.65x, no script above 0.9x, and no peak resident size above 1.2x.
"""
import argparse
import math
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
TARGET_MEAN = 0.65
TARGET_EACH = 0.9
TARGET_RSS = 1.2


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


# Runs a benchmark script as its main chunk would run (arg shifted), then
# writes the process's peak resident size (VmHWM: the peak since the exec,
# which wait4's figure is not: a child forked from this script starts with
# its resident pages) to stderr.
PEAK_WRAPPER = """local script = arg[1]
local args = {[0] = script}
for i = 2, #arg do args[i - 1] = arg[i] end
arg = args
dofile(script)
local f = io.open("/proc/self/status")
local status = f:read("*a")
f:close()
io.stderr:write("VmHWM ", status:match("VmHWM:%s*(%d+)"), "\\n")
"""


def measure(command, cpu):
    """(stdout, CPU seconds, peak RSS in KB) of one run."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LUA_") and k != "SCRIPTVM_GC_STRESS"}
    env["LC_ALL"] = "C"
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        pid = os.fork()
        if pid == 0:
            try:
                if cpu is not None:
                    os.sched_setaffinity(0, {cpu})
                os.dup2(out.fileno(), 1)
                os.dup2(err.fileno(), 2)
                os.execvpe(command[0], command, env)
            finally:
                os._exit(127)
        _, status, usage = os.wait4(pid, 0)
        out.seek(0)
        text = out.read()
        err.seek(0)
        errors = err.read().decode("latin-1")
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s failed with status %d: %s" % (" ".join(command), os.waitstatus_to_exitcode(status),
                                                             errors))
    peak = re.search(r"VmHWM (\d+)", errors)
    return text, usage.ru_utime + usage.ru_stime, int(peak.group(1)) if peak else usage.ru_maxrss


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
        wrapper = os.path.join(scratch, "peak.lua")
        with open(wrapper, "w") as f:
            f.write(PEAK_WRAPPER)
        print("%-16s %9s %9s %9s %9s %7s %7s %8s" % ("script", "ours min", "ref min", "ours med", "ref med",
                                                   "min", "median", "peak RSS"))
        minRatios, medianRatios, rssRatios = [], [], []
        for name in names:
            script = os.path.join(SCRIPTS, name)
            extra = ["5", source] if name == "compile.lua" else []
            ours, theirs = [], []
            for _ in range(args.runs):
                for runs, command in ((ours, [args.scriptrun]), (theirs, [REFERENCE])):
                    runs.append(measure(command + [wrapper, script] + extra, args.cpu))
            outputs = {r[0] for r in ours + theirs}
            if len(outputs) != 1:
                failed = True
                print("%-16s outputs differ: %r" % (name, sorted(outputs)))
                continue
            ours_cpu = [r[1] for r in ours]
            theirs_cpu = [r[1] for r in theirs]
            ratio_min = min(ours_cpu) / min(theirs_cpu)
            ratio_median = statistics.median(ours_cpu) / statistics.median(theirs_cpu)
            ours_rss = statistics.median(r[2] for r in ours)
            theirs_rss = statistics.median(r[2] for r in theirs)
            minRatios.append(ratio_min)
            medianRatios.append(ratio_median)
            rssRatios.append(ours_rss / theirs_rss)
            print("%-16s %8.3fs %8.3fs %8.3fs %8.3fs %6.2fx %6.2fx %7.2fx (%d / %d KB)" % (
                name, min(ours_cpu), min(theirs_cpu), statistics.median(ours_cpu), statistics.median(theirs_cpu),
                ratio_min, ratio_median, ours_rss / theirs_rss, ours_rss, theirs_rss), flush=True)
        if minRatios:
            def geomean(values):
                return math.exp(sum(math.log(v) for v in values) / len(values))
            print("%-16s %39s %6.2fx %6.2fx %7.2fx (largest)" % (
                "geometric mean", "", geomean(minRatios), geomean(medianRatios), max(rssRatios)))
            met = (geomean(minRatios) <= TARGET_MEAN and max(minRatios) <= TARGET_EACH and
                   max(rssRatios) <= TARGET_RSS)
            print("targets (mean <= %.2fx, each <= %.2fx, peak RSS <= %.2fx) on the minima: %s" % (
                TARGET_MEAN, TARGET_EACH, TARGET_RSS, "met" if met else "missed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
