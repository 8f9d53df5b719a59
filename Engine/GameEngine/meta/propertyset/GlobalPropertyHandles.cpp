/*
 * Holds the names of the module template property files and a handle for each of them, plus the
 * game-logic handle. Each handle is a function-local static, so it is built on the first call and
 * the same object is returned after that.
 */
#include "meta/propertyset/GlobalPropertyHandles.h"

const char* const kModuleTemplateNames[kModuleTemplateCount] = {
    "module_scene.prop",     "module_light.prop",         "module_camera.prop",   "module_selectable.prop",
    "module_skeleton.prop",  "module_renderable.prop",    "module_path_to.prop",  "module_nav_cam.prop",
    "module_text.prop",      "module_rollover.prop",      "module_trigger.prop",  "module_dialog.prop",
    "module_footsteps.prop", "module_walk_animator.prop", "module_style.prop",    "module_cursor.prop",
    "module_lipsync.prop",   "module_movieplayer.prop",   "module_viewport.prop", "module_after_effect.prop",
};

// The index is not range-checked, so it must lie in 0..kModuleTemplateCount-1, the same order as
// kModuleTemplateNames.
Handle<PropertySet>& GetModuleTemplateHandle(int index) {
  static Handle<PropertySet> sHandles[kModuleTemplateCount];
  return sHandles[index];
}

Handle<PropertySet>& GetGameLogicHandle() {
  static Handle<PropertySet> sHandle;
  return sHandle;
}
