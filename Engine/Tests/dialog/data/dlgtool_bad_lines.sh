#!/bin/sh
# dlgtool dialog refuses a bad condition or visibility line: it exits 1
# with the line's place and complaint and writes no file.
# Usage: dlgtool_bad_lines.sh <dlgtool> <scratch folder>
tool=$1
dir=$2
mkdir -p "$dir"
status=0
check() {
  printf 'dialog 0\nnode text t -\nnode wait w - 1\n%s\n' "$1" >"$dir/bad.txt"
  rm -f "$dir/bad.dlog"
  if "$tool" dialog "$dir/bad.txt" "$dir/bad.dlog" 2>"$dir/err.txt"; then
    echo "accepted: $1"
    status=1
  elif ! grep -qF "bad.txt:4: $2" "$dir/err.txt"; then
    echo "for \"$1\":"
    cat "$dir/err.txt"
    status=1
  fi
  if [ -e "$dir/bad.dlog" ]; then
    echo "wrote a file for: $1"
    status=1
  fi
}
check "condition t input" 'no wait node or choice "t"'
check "condition w time soon" "expected time <seconds>"
check "condition w input now" "expected condition <owner>"
check "condition w rule bool open" "expected <type> <key> = <value>"
check "condition w rule parent x.prop" "a rule key is <type> <key> = <value>"
check "visibility nobody script x" 'no node or child "nobody"'
check "visibility w downstream 1" "expected visibility <owner>"
exit $status
