#!/bin/sh
# dlgtool dialog and dlgtool branch refuse a bad line: each exits 1 with
# the line's place (line 4 unless given) and complaint and writes no file.
# Usage: dlgtool_bad_lines.sh <dlgtool> <scratch folder>
tool=$1
dir=$2
mkdir -p "$dir"
status=0
# check <dialog | branch> <line> <complaint> [line number]
check() {
  if [ "$1" = dialog ]; then
    head='dialog 0\nnode text t -\nnode wait w - 1\n'
    out=bad.dlog
  else
    head='dialog D\n  branch START\n    item I\n'
    out=bad.dlg
  fi
  printf "$head%s\n" "$2" >"$dir/bad.txt"
  rm -f "$dir/$out"
  if "$tool" "$1" "$dir/bad.txt" "$dir/$out" 2>"$dir/err.txt"; then
    echo "accepted: $2"
    status=1
  elif ! grep -qF "bad.txt:${4:-4}: $3" "$dir/err.txt"; then
    echo "for \"$2\":"
    cat "$dir/err.txt"
    status=1
  fi
  if [ -e "$dir/$out" ]; then
    echo "wrote a file for: $2"
    status=1
  fi
}
check dialog "condition t input" 'no wait node or choice "t"'
check dialog "condition w time soon" "expected time <seconds>"
check dialog "condition w input now" "expected condition <owner>"
check dialog "condition w rule bool open" "expected <type> <key> = <value>"
check dialog "condition w rule parent x.prop" "a rule key is <type> <key> = <value>"
check dialog "dialog 0 0" "expected dialog <flags> [<first line id>]"
check dialog "dialog 0 12x" "expected dialog <flags> [<first line id>]"
check dialog "dialog 0 12 13" "expected dialog <flags> [<first line id>]"
check dialog "visibility nobody script x" 'no node or child "nobody"'
check dialog "visibility w downstream 1" "expected visibility <owner>"
check dialog "visibility w diesoff now" "expected visibility <owner>"
check dialog "node jump j -" "expected node jump <name> <next> <node name"
check dialog "node jump j - t sideways" "expected node jump <name> <next> <node name"
check dialog "node sequence s - random" "expected node sequence <name> <next>"
check dialog "node conditional c - soon" "node conditional takes no members"
check dialog "child t c t" 'no node "t" that takes a child'
check dialog "prechoice w c t" 'no node "w" that takes a prechoice'
check branch "      exchange nobody=1" 'no field "nobody" on exchange'
check branch "    item J exit=sometimes" 'bad value for exit: "sometimes"'
check branch "    item J spoken=yes" 'bad value for spoken: "yes"'
check branch "    item J input=3x" 'bad value for input: "3x"'
check branch "    item J mode=random" 'bad value for mode: "random"'
check branch "    item J fallback" 'no field "fallback" on item'
check branch "  item J" "item is indented 4 spaces"
check branch "text T about=\"open" "unclosed quote"
check branch "branch B" "branch is indented 2 spaces"
check branch "solo S
  branch B" "a branch belongs to a dialog" 5
check branch "text T
  exchange" "an exchange belongs to an item" 5
check branch "  exchange" "exchange is indented 6 spaces"
check branch "item" "item needs a name"
check branch "scene S" 'unknown element "scene"'
exit $status
