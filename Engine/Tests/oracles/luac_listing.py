#!/usr/bin/env python3
"""Prints the reference compiler's code for a script in a plain form that
the compiler tests can compare with their own listing.

Usage: luac_listing.py SCRIPT...   (runs luac5.1 -l -l -p on each)

For each script a line "== SCRIPT", then either "error: MESSAGE" (the
reference's syntax error) or one block per function, in the reference's order (a function, then its
nested functions depth first):

    function LINE LASTLINE params N[+] slots S upvalues U
    PC [LINE] OPNAME ARGS...
    k INDEX VALUE
    local NAME STARTPC ENDPC
    upvalue NAME

Instruction arguments are the integers the reference prints (constants as
-1 - index), pcs are 1-based.
"""
import re
import subprocess
import sys


def listing(path):
    run = subprocess.run(["luac5.1", "-l", "-l", "-p", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        message = run.stderr.decode("latin-1").strip()
        return "error: %s\n" % re.sub(r"^luac5\.1: ", "", message)
    raw = run.stdout.decode("latin-1")
    out = []
    section = None
    for line in raw.split("\n"):
        m = re.match(r"^(main|function) <.*:(\d+),(\d+)> ", line)
        if m:
            out.append("function %s %s" % (m.group(2), m.group(3)))
            section = "header"
            continue
        if section == "header":
            m = re.match(r"^(\d+)(\+?) params?, (\d+) slots?, (\d+) upvalues?", line)
            out[-1] += " params %s%s slots %s upvalues %s" % m.groups()
            section = "code"
            continue
        m = re.match(r"^(constants|locals|upvalues) \(\d+\) for ", line)
        if m:
            section = m.group(1)
            continue
        if not line.startswith("\t"):
            continue
        fields = line.split("\t")
        if section == "code":
            args = fields[4].split() if len(fields) > 4 else []
            out.append("%s %s %s %s" % (fields[1], fields[2], fields[3].strip(), " ".join(args)))
        elif section == "constants":
            out.append("k %s %s" % (fields[1], "\t".join(fields[2:])))
        elif section == "locals":
            out.append("local %s %s %s" % (fields[2], fields[3], fields[4]))
        elif section == "upvalues":
            out.append("upvalue %s" % fields[2])
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    for script in sys.argv[1:]:
        sys.stdout.write("== %s\n" % script)
        sys.stdout.write(listing(script))
