#!/bin/sh
# dlgtool records lists the lines of a branch dialog written by the
# independent writer (its "every" fixture: two lines of one exchange, a
# note between them; no language database, so no speaker or text), and
# dlgtool toolprefs writes the dialog tools' preferences, read back by the
# independent property-set reader.
# Usage: dlgtool_records_prefs.sh <dlgtool> <oracles folder> <scratch folder>
tool=$1
oracles=$2
dir=$3
rm -rf "$dir"
mkdir -p "$dir/tool"
status=0
/usr/bin/python3 "$oracles/dlg_writer.py" write every "$dir/every.dlg" || exit 1
"$tool" records "$dir/every.dlg" >"$dir/records.txt" 2>"$dir/err.txt" || { cat "$dir/err.txt"; exit 1; }
printf '42\tevery.dlg\t\t\t000010\tfalse\n43\tevery.dlg\t\t\t000020\tfalse\n' | diff -u - "$dir/records.txt" || status=1
if "$tool" records "$dir/missing.dlg" 2>/dev/null; then
  echo "records of a missing file succeeded"
  status=1
fi
"$tool" toolprefs "$dir/tool" || exit 1
/usr/bin/python3 - "$oracles" "$dir/tool/Preferences/tool_dialog.prop" <<'PY' || status=1
import sys
sys.path.insert(0, sys.argv[1])
import propset_stream as p, save_stream
got = p.read_file(save_stream.unscramble(open(sys.argv[2], 'rb').read()))
want = {p.symbol('Default Item Playback Mode'): ('DialogItem::EnumPlaybackMode', 0),
        p.symbol('Default Branch Background Chore Persist Across Jumps'): ('bool', True),
        p.symbol('Dialog - Postfix Solo Items'): ('bool', True),
        p.symbol('Dialog - Postfix Text Items'): ('bool', True),
        p.symbol('Cut/Paste Between Editors Warning On'): ('bool', True),
        p.symbol('Suppress post-localization edit warning'): ('bool', False)}
if got.keys != want:
    print('tool_dialog.prop differs:', got.keys)
    sys.exit(1)
PY
# Left read-only.
case $(stat -c %A "$dir/tool/Preferences/tool_dialog.prop") in
  ?r-*) ;;
  *) echo "tool_dialog.prop left writable"; status=1 ;;
esac
# Written again over the read-only file of the first run.
"$tool" toolprefs "$dir/tool" || status=1
if "$tool" toolprefs "$dir/nowhere" 2>/dev/null; then
  echo "toolprefs into a missing folder succeeded"
  status=1
fi
exit $status
