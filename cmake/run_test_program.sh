#!/bin/sh
# run_test_program.sh <GoogleTest program> [arguments...]
#
# How ctest runs a GoogleTest program: a program that ends before its last
# test ran fails, whatever its exit code, with a line that says so. Without
# this, a test that reaches an exit of the code under test (the engine's
# step-aside is an _exit(0)) ends the program with 0, and ctest reports it
# passed with the tests after it never run.
#
# GoogleTest writes the file TEST_PREMATURE_EXIT_FILE names when it starts
# running tests and removes it once it has run them all. The file is made
# here first, so a program that ends before its first test is caught too.
marker=$(mktemp "${TMPDIR:-/tmp}/test-program-unfinished.XXXXXX") || exit 1
TEST_PREMATURE_EXIT_FILE=$marker "$@"
code=$?
if [ -e "$marker" ]; then
  rm -f "$marker"
  echo "$1 ended (exit $code) before its last test ran" >&2
  [ "$code" -ne 0 ] || code=1
fi
exit "$code"
