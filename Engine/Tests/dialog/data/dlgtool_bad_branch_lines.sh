#!/bin/sh
# dlgtool branch refuses a bad outline line: it exits 1 with the line's
# place (line 4 unless given) and complaint and writes no file.
# Usage: dlgtool_bad_branch_lines.sh <dlgtool> <scratch folder>
tool=$1
dir=$2
mkdir -p "$dir"
status=0
check() {
  printf 'dialog D\n  branch START\n    item I\n%s\n' "$1" >"$dir/bad.txt"
  rm -f "$dir/bad.dlg"
  if "$tool" branch "$dir/bad.txt" "$dir/bad.dlg" 2>"$dir/err.txt"; then
    echo "accepted: $1"
    status=1
  elif ! grep -qF "bad.txt:${3:-4}: $2" "$dir/err.txt"; then
    echo "for \"$1\":"
    cat "$dir/err.txt"
    status=1
  fi
  if [ -e "$dir/bad.dlg" ]; then
    echo "wrote a file for: $1"
    status=1
  fi
}
check "      exchange nobody=1" 'no field "nobody" on exchange'
check "    item J exit=sometimes" 'bad value for exit: "sometimes"'
check "    item J spoken=yes" 'bad value for spoken: "yes"'
check "    item J input=3x" 'bad value for input: "3x"'
check "    item J mode=random" 'bad value for mode: "random"'
check "    item J fallback" 'no field "fallback" on item'
check "  item J" "item is indented 4 spaces"
check "text T about=\"open" "unclosed quote"
check "branch B" "branch is indented 2 spaces"
check "solo S
  branch B" "a branch belongs to a dialog" 5
check "text T
  exchange" "an exchange belongs to an item" 5
check "  exchange" "exchange is indented 6 spaces"
check "item" "item needs a name"
check "scene S" 'unknown element "scene"'
exit $status
