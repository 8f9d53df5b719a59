// The staged module templates of the selectable, trigger, rollover,
// viewport, after-effect, text, dialog and dialog choice modules, read by
// the independent property-set reader: each holds its parents in order and
// its table of keys, types and values; and the look-at template staged
// where its authoring routine writes it.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// Checks eight staged module templates against key tables in an inline Python script, and passes
// only if each file's parents and keys match exactly.
TEST(ModuleTemplates, EachWrittenTemplateHoldsItsKeyTable) {
  // For each template, in sorted name order, the script reads the file with the oracle reader and
  // builds the wanted map from the key's symbol to its type and value. It compares that map with
  // the file's keys and the lowercased parents, in order, with the listed parents. f rounds a
  // value to single precision through a little-endian float pack, so 0.2 is compared as the float
  // the file can hold. A mismatch prints the symmetric difference of the two key sets.
  const std::string code = R"(import struct, sys
sys.path.insert(0, sys.argv[1])
import propset_stream as p
f = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]
black, white = (0.0, 0.0, 0.0, 1.0), (1.0, 1.0, 1.0, 1.0)
tables = {
 'module_selectable.prop': ([], [('Extents Min', 'Vector3', (-0.5, -0.5, -0.5)),
   ('Extents Max', 'Vector3', (0.5, 0.5, 0.5)), ('Selection Color', 'Color', (1.0, 1.0, 0.0, 1.0)),
   ('Game Selectable', 'bool', True)]),
 'module_trigger.prop': (['module_selectable.prop'], [('Game Selectable', 'bool', False),
   ('Selection Color', 'Color', (1.0, 0.25, 0.25, 1.0)), ('Extents Max', 'Vector3', (0.5, 0.25, 0.5)),
   ('Extents Min', 'Vector3', (-0.5, 0.0, -0.5)), ('Trigger Entered Callback', 'String', b''),
   ('Trigger Exited Callback', 'String', b''), ('Trigger Target Name', 'String', b''),
   ('Trigger Enabled', 'bool', True)]),
 'module_rollover.prop': ([], [('Rollover Cursor Props', 'Handle<PropertySet>', ''),
   ('Rollover Mesh', 'Handle<D3DMesh>', ''), ('Rollover Text', 'String', b''),
   ('Rollover Text Color', 'Color', black), ('Rollover Text Background Color', 'Color', black)]),
 'module_viewport.prop': ([], [('Viewport Origin', 'Vector2', (0.0, 0.0)),
   ('Viewport Size', 'Vector2', (f(0.2), f(0.2))), ('Viewport Camera', 'String', b'cam_default'),
   ('Viewport Relative', 'bool', True)]),
 'module_after_effect.prop': ([], [('Selectable', 'bool', False)]),
 'module_dialog.prop': ([], [('Dialog Resource', 'Handle<DialogResource>', ''),
   ('Dialog Name', 'String', b'default'), ('Dialog Branch', 'String', b'')]),
 'module_dialog_choice.prop': (['module_selectable.prop', 'module_text.prop'], [('Game Selectable', 'bool', True),
   ('Text Font', 'Handle<Font>', 'comic sans ms_12.font'), ('Text String', 'String', b'Dialog Choice')]),
 'module_text.prop': ([], [('Text Color', 'Color', white), ('Text Font', 'Handle<Font>', ''),
   ('Text Scale', 'float', 1.0), ('Non-Proportional Text Scale', 'Vector3', (1.0, 1.0, 1.0)),
   ('Text Kerning', 'float', 1.0), ('Text Leading', 'float', 1.0), ('Text Skew', 'float', 0.0),
   ('Text String', 'String', b''), ('Text Background', 'bool', False), ('Text Confine', 'bool', False),
   ('Text Alignment Horizontal', 'TextAlignmentType', 2), ('Text Alignment Vertical', 'TextAlignmentType', 0),
   ('Text Shadow Color', 'Color', black), ('Text Shadow Height', 'float', 1.0),
   ('Text Background Color', 'Color', (f(70 / 255), f(114 / 255), f(215 / 255), 1.0)),
   ('Text Width', 'float', 0.0), ('Text Min Width', 'float', 0.0), ('Text Min Height', 'float', 0.0),
   ('Text Extrude X', 'float', 2.0), ('Text Extrude Y', 'float', 2.0), ('Text Offset', 'Vector3', (0.0, 0.0, 0.0)),
   ('Text Playback Speed', 'float', 5.0), ('Text Percent To Display', 'float', 1.0),
   ('Text Max Lines To Display', 'int', 0), ('Text Render Layer', 'int', 0),
   ('Text Dialog File', 'Handle<DialogResource>', ''), ('Text Dialog Text Resource', 'String', b''),
   ('Text Dialog 2.0 File', 'Handle<Dlg>', ''), ('Text Dialog 2.0 Node Name', 'String', b''),
   ('Text Key Agent Name', 'String', b''), ('Text Key Name', 'String', b''),
   ('Text Key Format String', 'String', b''), ('Text Reference Screen Size', 'Vector2', (800.0, 600.0)),
   ('Text World Space Z', 'bool', False), ('Text Alpha Multiply', 'float', 1.0),
   ('Text Background Alpha Multiply', 'float', 1.0)]),
}
for name in sorted(tables):
    parents, table = tables[name]
    got = p.read_file(open(sys.argv[2] + '/' + name, 'rb').read())
    want = {p.symbol(k): (t, v) for k, t, v in table}
    ok = got.keys == want and [x.lower() for x in got.parents] == parents
    print(name, len(table), 'ok' if ok else 'differs: %r' % (set(got.keys.items()) ^ set(want.items()),))
)";
  // The oracle folder is put first on sys.path so propset_stream imports from it, and the sample
  // data folder is where each template name is opened.
  auto py = testsupport::RunPython({"-c", code, testsupport::SourcePath("Engine/Tests/oracles"), SAMPLE_DATA_DIR});
  // Printing the output on failure shows the Python traceback, and the assertion stops the test
  // before the output comparison.
  ASSERT_EQ(py.exitCode, 0) << py.out;
  // The lines follow sorted(tables), and each count is the table's length. Dialog choice lists 3
  // even with two parents, because the exact comparison only passes if the reader returns the keys
  // stored in that file alone.
  EXPECT_EQ(py.out,
            "module_after_effect.prop 1 ok\n"
            "module_dialog.prop 3 ok\n"
            "module_dialog_choice.prop 3 ok\n"
            "module_rollover.prop 5 ok\n"
            "module_selectable.prop 4 ok\n"
            "module_text.prop 36 ok\n"
            "module_trigger.prop 8 ok\n"
            "module_viewport.prop 4 ok\n");
}

// The look-at template is written by its authoring routine below the data
// folder's "Properties/Modules/" and left read-only (its keys are checked
// where the routine is tested).
TEST(ModuleTemplates, TheLookAtTemplateIsStagedReadOnly) {
  // The zero-initialised buffer is filled by stat only when the call succeeds.
  struct stat info {};
  // A zero result means the path exists under the data folder's Properties/Modules.
  ASSERT_EQ(stat((std::string(SAMPLE_DATA_DIR) + "/Properties/Modules/module_procedual_look_at.prop").c_str(), &info),
            0);
  // An empty file fails here even though it exists.
  EXPECT_GT(info.st_size, 0);
  // Mask 0222 picks the owner, group and other write bits, and zero means none of them is set.
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

} // namespace
