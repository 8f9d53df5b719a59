#!/usr/bin/env python3
"""The guide's check (authoring_guide_check.py) on small pages of its own:
one good page it must accept, and the same page with one fault planted per
case, which it must refuse with the line of the check that catches it.

  authoring_guide_check_cases.py <authoring_guide_check.py>

The pages are played by a stand-in for the engine (a shell script where the
check looks for the engine in the build folder). Like the engine, it takes
its lock in the runtime folder and names the user folder, which is named
after the folder the game starts in, the engine's way ("Created
"\tmp\me\docs\Quillon Games\mygame\slot1.save"."). So a case costs a
few shell commands, not a build of the guide's games, and every fault is
the check's to find.
"""
import os
import stat
import subprocess
import sys
import tempfile

STAND_IN = r"""#!/bin/sh
[ -d "$XDG_RUNTIME_DIR" ] && : > "$XDG_RUNTIME_DIR/GameEngine.lock"
game=$(basename "$PWD")
cat start.txt
printf 'Created "%s\\Quillon Games\\%s\\slot1.save".\n' "$(printf %s "$XDG_DOCUMENTS_DIR" | tr / '\\')" "$game"
"""

GOOD_PAGE = r"""# A game in two folders

Make the folders, the runtime folder among them:

    mkdir -p /tmp/me/mygame /tmp/me/shipped /tmp/me/run

The game's first file, `mygame/start.txt`:

```text file=/tmp/me/mygame/start.txt
Hello from the start file.
```

Copy it to `shipped/`, then play from `mygame/`:

    cp /tmp/me/mygame/start.txt /tmp/me/shipped/
    cd /tmp/me/mygame
    rm -rf /tmp/me/docs
    XDG_DOCUMENTS_DIR=/tmp/me/docs XDG_RUNTIME_DIR=/tmp/me/run \
        /path/to/build/release/Engine/GameEngine/app/engine/GameEngine

The console shows:

```console
Hello from the start file.
Created "\tmp\me\docs\Quillon Games\mygame\slot1.save".
```

Run from `shipped/`:

    cd /tmp/me/shipped
    rm -rf /tmp/me/docs
    XDG_DOCUMENTS_DIR=/tmp/me/docs XDG_RUNTIME_DIR=/tmp/me/run \
        /path/to/build/release/Engine/GameEngine/app/engine/GameEngine

the game prints the same lines as from `mygame/`, with its own user folder:
`Created "\tmp\me\docs\Quillon Games\shipped\slot1.save".`
"""

SHIPPED_CD = "    cd /tmp/me/shipped\n"
RUN_FROM_SHIPPED = "Run from `shipped/`:\n"
QUOTED_SHIPPED = r'`Created "\tmp\me\docs\Quillon Games\shipped\slot1.save".`'

# Each case: what it plants, the text of the good page it replaces (found
# once), the replacement, and the check's line that must refuse it.
CASES = [
    # The run's folder: the run must start where the page says it runs from.
    ("the cd into shipped/ deleted", SHIPPED_CD, "",
     "the page runs it from shipped/"),
    ("the run cds into another folder", SHIPPED_CD, "    cd /tmp/me/run\n",
     "the page runs it from shipped/"),
    # The folder the page names: a run without a console block of its own
    # must be told where it runs from, right before it.
    ("no folder named before the run", RUN_FROM_SHIPPED, "Run it again:\n",
     "the text before it names no folder it runs from"),
    ("the folder named above another block", RUN_FROM_SHIPPED,
     "Run from `shipped/`, once its file is listed:\n\n    ls /tmp/me/shipped/start.txt\n\nThen:\n",
     "the text before it names no folder it runs from"),
    # The lines quoted after a run: each is a line of that run.
    ("a quoted line of another run", QUOTED_SHIPPED,
     r'`Created "\tmp\me\docs\Quillon Games\mygame\slot1.save".`',
     "does not print the line the page quotes after it"),
    ("a quoted line no run prints", QUOTED_SHIPPED,
     r'`Created "\tmp\me\docs\Quillon Games\shipped\slot2.save".`',
     "does not print the line the page quotes after it"),
]


def play(check, build, folder, page):
    path = os.path.join(folder, "page.md")
    with open(path, "w", encoding="utf-8") as f:
        f.write(page)
    run = subprocess.run([sys.executable, check, build, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=300)
    return run.returncode, run.stdout


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    check = argv[1]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="authoring-guide-cases-") as root:
        build = os.path.join(root, "build")
        engine = os.path.join(build, "Engine/GameEngine/app/engine/GameEngine")
        os.makedirs(os.path.dirname(engine))
        with open(engine, "w", encoding="utf-8") as f:
            f.write(STAND_IN)
        os.chmod(engine, stat.S_IRWXU)

        code, output = play(check, build, root, GOOD_PAGE)
        summary = "1 files, 3 blocks of commands, 2 runs, 1 console blocks, 4 plays"
        if code != 0 or summary not in output:
            print("FAIL the good page: exit %d, expected it accepted with %r\n%s" % (code, summary, output))
            failed += 1
        else:
            print("ok   the good page is accepted")

        for name, old, new, line in CASES:
            if GOOD_PAGE.count(old) != 1:
                print("FAIL %s: the good page holds %r %d times, not once" % (name, old, GOOD_PAGE.count(old)))
                failed += 1
                continue
            code, output = play(check, build, root, GOOD_PAGE.replace(old, new))
            if code != 1 or line not in output:
                print("FAIL %s: exit %d, expected exit 1 with %r\n%s" % (name, code, line, output))
                failed += 1
            else:
                print("ok   %s is refused" % name)
    print("%d passed, %d failed" % (len(CASES) + 1 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
