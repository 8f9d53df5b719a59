"""The standard module templates as the independent reader finds them.

check_module_templates.py <oracles folder> <templates folder> <name>...

Reads each named file of the folder (the engine writes them scrambled),
compares its parents, keys, value types and values with the table below and
prints "<name> <number of keys> ok" or what differs. Templates whose keys
are checked where their module is tested (the mesh object, the cursor, the
look-at and the inverse-kinematics modules) are checked here for their
parents and number of keys only.
"""
import struct
import sys

sys.path.insert(0, sys.argv[1])
import propset_stream as p  # noqa: E402
from crc64 import symbol  # noqa: E402
from save_stream import unscramble  # noqa: E402


def f(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def fs(*v):
    return tuple(f(c) for c in v)


BLACK, WHITE, RED = (0.0, 0.0, 0.0, 1.0), (1.0, 1.0, 1.0, 1.0), (1.0, 0.0, 0.0, 1.0)
NO_ANIM = ("", "")
SELECTABLE = "module_selectable.prop"

TABLES = {
    "module_null.prop": ([], []),
    "module_skeleton.prop": ([], []),
    "module_camera.prop": ([], [
        ("Field of View", "float", 60.0), ("Clip Plane - Near", "float", f(0.01)),
        ("Clip Plane - Far", "float", 200.0), ("Camera Push", "bool", False), ("Cull Objects", "bool", True),
        ("Depth Of Field Enabled", "bool", False), ("Depth Of Field - Near", "float", 2.0),
        ("Depth Of Field - Far", "float", 4.0), ("Depth Of Field Fall Off - Near", "float", 1.0),
        ("Depth Of Field Fall Off - Far", "float", 4.0), ("Exclude from Auto Director", "bool", False),
        ("FX Color Enabled", "bool", False), ("FX Color Tint", "Color", RED), ("FX Color Opacity", "float", 0.5),
        ("FX Levels Enabled", "bool", False), ("FX Levels Black Point", "float", 0.0),
        ("FX Levels White Point", "float", 1.0), ("FX Levels Intensity", "float", 1.0),
        ("FX Levels Saturation R", "float", 1.0), ("FX Levels Saturation G", "float", 1.0),
        ("FX Levels Saturation B", "float", 1.0), ("FX Levels Saturation RGB", "float", 1.0),
        ("FX Radial Blur Enabled", "bool", False), ("FX Radial Blur Intensity", "float", 1.0),
        ("FX Radial Blur In Radius", "float", 0.0), ("FX Radial Blur Out Radius", "float", 1.0),
        ("FX Radial Blur Tint", "Color", RED), ("FX Radial Blur Tint Intensity", "float", 0.0),
        ("FX Radial Blur Scale", "float", 1.0), ("FX Motion Blur Enabled", "bool", False),
        ("FX Motion Blur Intensity", "float", 1.0), ("FX Motion Blur Movement Threshold Enabled", "bool", True),
        ("FX Motion Blur Movement Threshold", "float", 8.0),
        ("FX Motion Blur Rotation Threshold Enabled", "bool", True),
        ("FX Motion Blur Rotation Threshold", "float", 12.0), ("FX Delay Motion Blur", "bool", False)]),
    "module_nav_cam.prop": ([], [
        ("NavCam - Mode", "NavCam::EnumMode", 2), ("NavCam - Home Position", "Vector3", (0.0, 0.0, 0.0)),
        ("NavCam - Trigger Horizontal Percentage", "float", f(0.4)),
        ("NavCam - Trigger Vertical Percentage", "float", f(0.4)), ("NavCam - Target Agent", "String", b""),
        ("NavCam - Target Agent Node", "String", b"LookHere"), ("NavCam - Target Offset", "Vector3", (0.0, 0.0, 0.5)),
        ("NavCam - Orbit Offset", "Polar", (1.0, 0.0, 0.0)),
        ("NavCam - Orbit Min", "Polar", fs(0.0001, -99999, -99999)),
        ("NavCam - Orbit Max", "Polar", (9999.0, 99999.0, 99999.0)), ("NavCam - Animation", "AnimOrChore", NO_ANIM),
        ("NavCam - Animation Time", "float", 0.0), ("NavCam - Dampen", "float", 5.0),
        ("NavCam - Interesting Agents", "DCArray<String>", []), ("NavCam - Reset on Activate", "bool", True),
        ("NavCam - Orbit Relative", "bool", False),
        ("NavCam - Dynamic Conversation Reference Agent", "String", b"cam_nav"),
        ("NavCam - Dynamic Conversation Distance", "float", 2.0), ("NavCam - Always Active", "bool", False)]),
    SELECTABLE: ([], [
        ("Extents Min", "Vector3", (-0.5, -0.5, -0.5)), ("Extents Max", "Vector3", (0.5, 0.5, 0.5)),
        ("Selection Color", "Color", (1.0, 1.0, 0.0, 1.0)), ("Game Selectable", "bool", True)]),
    "module_trigger.prop": ([SELECTABLE], [
        ("Game Selectable", "bool", False), ("Selection Color", "Color", (1.0, 0.25, 0.25, 1.0)),
        ("Extents Max", "Vector3", (0.5, 0.25, 0.5)), ("Extents Min", "Vector3", (-0.5, 0.0, -0.5)),
        ("Trigger Entered Callback", "String", b""), ("Trigger Exited Callback", "String", b""),
        ("Trigger Target Name", "String", b""), ("Trigger Enabled", "bool", True)]),
    "module_rollover.prop": ([], [
        ("Rollover Cursor Props", "Handle<PropertySet>", ""), ("Rollover Mesh", "Handle<D3DMesh>", ""),
        ("Rollover Text", "String", b""), ("Rollover Text Color", "Color", BLACK),
        ("Rollover Text Background Color", "Color", BLACK)]),
    "module_viewport.prop": ([], [
        ("Viewport Origin", "Vector2", (0.0, 0.0)), ("Viewport Size", "Vector2", fs(0.2, 0.2)),
        ("Viewport Camera", "String", b"cam_default"), ("Viewport Relative", "bool", True)]),
    "module_after_effect.prop": ([], [("Selectable", "bool", False)]),
    "module_dialog.prop": ([], [
        ("Dialog Resource", "Handle<DialogResource>", ""), ("Dialog Name", "String", b"default"),
        ("Dialog Branch", "String", b"")]),
    "module_dialog_choice.prop": ([SELECTABLE, "module_text.prop"], [
        ("Game Selectable", "bool", True), ("Text Font", "Handle<Font>", "comic sans ms_12.font"),
        ("Text String", "String", b"Dialog Choice")]),
    "module_text.prop": ([], [
        ("Text Color", "Color", WHITE), ("Text Font", "Handle<Font>", ""), ("Text Scale", "float", 1.0),
        ("Non-Proportional Text Scale", "Vector3", (1.0, 1.0, 1.0)), ("Text Kerning", "float", 1.0),
        ("Text Leading", "float", 1.0), ("Text Skew", "float", 0.0), ("Text String", "String", b""),
        ("Text Background", "bool", False), ("Text Confine", "bool", False),
        ("Text Alignment Horizontal", "TextAlignmentType", 2), ("Text Alignment Vertical", "TextAlignmentType", 0),
        ("Text Shadow Color", "Color", BLACK), ("Text Shadow Height", "float", 1.0),
        ("Text Background Color", "Color", fs(70 / 255, 114 / 255, 215 / 255, 1.0)),
        ("Text Width", "float", 0.0), ("Text Min Width", "float", 0.0), ("Text Min Height", "float", 0.0),
        ("Text Extrude X", "float", 2.0), ("Text Extrude Y", "float", 2.0), ("Text Offset", "Vector3", (0.0, 0.0, 0.0)),
        ("Text Playback Speed", "float", 5.0), ("Text Percent To Display", "float", 1.0),
        ("Text Max Lines To Display", "int", 0), ("Text Render Layer", "int", 0),
        ("Text Dialog File", "Handle<DialogResource>", ""), ("Text Dialog Text Resource", "String", b""),
        ("Text Dialog 2.0 File", "Handle<Dlg>", ""), ("Text Dialog 2.0 Node Name", "String", b""),
        ("Text Key Agent Name", "String", b""), ("Text Key Name", "String", b""),
        ("Text Key Format String", "String", b""), ("Text Reference Screen Size", "Vector2", (800.0, 600.0)),
        ("Text World Space Z", "bool", False), ("Text Alpha Multiply", "float", 1.0),
        ("Text Background Alpha Multiply", "float", 1.0)]),
    "module_movieplayer.prop": ([], [
        ("Movie name", "String", b""), ("Movie texture name", "String", b""), ("Movie looping", "bool", False),
        ("Movie playing", "bool", False), ("Movie volume scale", "float", 2.0)]),
    "module_light.prop": ([], [
        ("Light Color", "Color", WHITE), ("Light Intensity", "float", 1.0), ("Light Intensity Diffuse", "float", 1.0),
        ("Light Intensity Specular", "float", 1.0), ("Light Max Distance", "float", 2.0),
        ("Light Min Distance", "float", f(0.01)), ("Light Dimmer", "float", 1.0),
        ("Light Color Correction", "float", 0.0), ("Light Type", "LightType", 1), ("Light Key Light", "bool", False),
        ("Light Groups", "Set<String,less<String>>", [(b"default",)]), ("Dynamic on LightMap", "bool", False),
        ("Light Turned On", "bool", True), ("Light Wrap Around", "float", 0.0),
        ("Light Spot Inner Radius", "float", f(0.2)), ("Light Spot Outer Radius", "float", f(0.9)),
        ("Light Spot Texture", "Handle<Z7Texture>", ""), ("Light Spot Texture Translate", "Vector2", (0.0, 0.0)),
        ("Light Spot Texture Scale", "Vector2", (1.0, 1.0)), ("Light Spot Texture Shear", "Vector2", (0.0, 0.0)),
        ("Light Spot Texture Shear Origin", "Vector2", (1.0, 1.0)), ("Light Spot Texture Rotate", "float", 0.0),
        ("Light Spot Texture Rotate Origin", "Vector2", (1.0, 1.0)), ("Light Ambient Occlusion", "float", 0.0)]),
    "module_path_to.prop": ([], [
        ("Enable Path To (script-enforced)", "bool", True), ("Enable Pathing", "bool", True),
        ("Distance Traveled", "float", 0.0), ("Max Path Length", "float", 1000.0), ("Walk Radius", "float", 0.5),
        ("Use Direction", "Vector3", (0.0, 0.0, 1.0))]),
    "module_walk_animator.prop": ([], [
        ("Walk Animation - Idle", "AnimOrChore", NO_ANIM), ("Walk Animation - Idle Face", "AnimOrChore", NO_ANIM),
        ("Walk Animation - Forward", "AnimOrChore", NO_ANIM), ("Walk Animation - Eyes", "AnimOrChore", NO_ANIM),
        ("Talking Idle", "AnimOrChore", NO_ANIM), ("Talking", "bool", False),
        ("Walk Animation - Blend Animations", "bool", True), ("Walk Animation - Fade In Time", "float", f(0.1)),
        ("Walk Animation - Fade Out Time", "float", f(0.1)),
        ("Walk Animation - Animation Set", "Set<String,less<String>>", []),
        ("Look-at Target Node Name", "String", b"LookHere"), ("Look-at Target Node Position", "Vector3", (0.0, 1.5, 0.0)),
        ("Look-at Target Node Offset", "Vector3", (0.0, 0.0, 0.0)), ("Walk Animator - Walk Boxes", "Handle<WalkBoxes>", ""),
        ("Shadow Properties", "Handle<PropertySet>", ""), ("Turn Dampen", "float", 12.5),
        ("Idle Scale Range", "TRange<float>", fs(0.85, 1.15)), ("Idle Force Start", "float", -1.0),
        ("Eye Look-At Properties", "Handle<PropertySet>", ""), ("Eye Look-At Position", "Vector3", (0.0, 1.5, 1.5)),
        ("Use Forward Scale Min Clamp", "bool", False), ("Forward Scale Min Clamp", "float", 1.0),
        ("Walk Speed Scale", "float", 1.0)]),
    "module_footsteps.prop": ([], [
        ("Footsteps - Foot Nodes", "DCArray<String>", []), ("Footsteps - Sound files", "DCArray<Handle<SoundData>>", []),
        ("Footsteps - Volume Adjust", "float", 0.5), ("Footsteps - Min Height", "float", f(0.05)),
        ("Footsteps - Max Height", "float", f(0.075)), ("Footsteps - Use Walk Animator", "bool", True),
        ("Footsteps - Preload", "bool", False)]),
    "module_lipsync.prop": ([], [
        ("Phoneme", "PhonemeKey", (symbol("Neutral"), 0.0, 0.0, 0.0, 1.0)),
        ("Phoneme Override", "PhonemeKey", (symbol("Neutral"), 0.0, 0.0, 0.0, 1.0)),
        ("Phoneme Table", "Handle<PhonemeTable>", ""), ("Phoneme Enable", "bool", True),
        ("Mumble Mouth Animation", "AnimOrChore", NO_ANIM), ("Phoneme Base Animation", "AnimOrChore", NO_ANIM)]),
}
# Keys checked where the module is tested: the number of keys only.
COUNTS = {
    "module_renderable.prop": 46,
    "module_cursor.prop": 5,
    "module_procedual_look_at.prop": 6,
    "module_inversekinematics.prop": 3,
    "module_inversekinematicsattach.prop": 4,
}

for name in sys.argv[3:]:
    with open(sys.argv[2] + "/" + name, "rb") as stream:
        got = p.read_file(unscramble(stream.read()))
    parents = [x.lower() for x in got.parents]
    if name in COUNTS:
        ok, count, differs = not parents and len(got.keys) == COUNTS[name], COUNTS[name], (parents, len(got.keys))
    else:
        want_parents, table = TABLES[name]
        want = {symbol(k): (t, v) for k, t, v in table}
        ok, count = got.keys == want and parents == want_parents, len(table)
        differs = (parents, [(k, got.keys.get(k), want.get(k)) for k in sorted(set(got.keys) | set(want))
                             if got.keys.get(k) != want.get(k)])
    print(name, count, "ok" if ok else "differs: %r" % (differs,))
