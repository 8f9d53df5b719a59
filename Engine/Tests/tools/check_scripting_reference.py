#!/usr/bin/env python3
"""The scripting reference test: docs/SCRIPTING.md is what the scriptref tool
prints from the script functions' registration records, so it cannot drift
from the code. Fails with the difference and the command that regenerates
the file, or with the tool's complaint (a record without a signature).

usage: check_scripting_reference.py <scriptref> <docs/SCRIPTING.md>
"""
import difflib
import subprocess
import sys


def main():
    tool, doc = sys.argv[1], sys.argv[2]
    run = subprocess.run([tool], capture_output=True, text=True)
    if run.returncode != 0:
        sys.stdout.write(run.stderr)
        print(f'{tool} failed (exit code {run.returncode})')
        return 1
    with open(doc, encoding='utf-8') as f:
        checked_in = f.read()
    if run.stdout == checked_in:
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        checked_in.splitlines(keepends=True), run.stdout.splitlines(keepends=True),
        fromfile=doc, tofile='scriptref output'))
    print(f'\n{doc} differs from the registration records; regenerate it with:\n  {tool} {doc}')
    return 1


if __name__ == '__main__':
    sys.exit(main())
