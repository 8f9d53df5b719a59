"""Plays the sample's second configuration (dialog system 1) headless and
checks the branch dialog's lines: every console line starting with
"branch dialog", in order, must equal the expected file's lines.

  sample_dialog1_check.py <launch_sample.sh> <engine> <game folder> <input> <expected>

The run gets the scripted input the sample's tour waits for (as ./play.sh
gives it).
"""
import os
import subprocess
import sys
import tempfile


def main():
    launcher, engine, game, scripted_input, expected_path = sys.argv[1:6]
    # A runtime folder of its own: the engine allows one copy per user and
    # folder, and another checkout's tests may be playing the sample too.
    with tempfile.TemporaryDirectory() as docs, tempfile.TemporaryDirectory() as runtime:
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        run = subprocess.run(["bash", launcher, engine, game, docs, "3000", scripted_input], capture_output=True, text=True,
                             timeout=600, env=env)
    output = (run.stdout + run.stderr).splitlines()
    got = [line for line in output if line.startswith("branch dialog")]
    with open(expected_path, encoding="utf-8") as f:
        expected = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
    if run.returncode != 0:
        print("engine exit code %d" % run.returncode)
    if got != expected:
        print("branch dialog lines differ; got:")
        print("\n".join(got))
        print("--- console tail:")
        print("\n".join(output[-40:]))
        return 1
    print("%d branch dialog lines in order" % len(got))
    return 0 if run.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
