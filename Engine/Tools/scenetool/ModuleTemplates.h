#pragma once
// The standard module templates: each agent module's template file, written
// by the module's own writer into the game data folder's
// "Properties\\Modules\\", read-only. scenetool's "templates" form runs
// them; so does the test of every writer.
#include <span>
#include <string>

struct ModuleTemplateWriter {
  const char* mpFileName;
  bool (*mpWrite)(); // true when the file was written
};

// "module_null.prop" (no keys) first, then the modules' templates.
std::span<const ModuleTemplateWriter> ModuleTemplateWriters();

// While alive, the folder is the game data folder of a file system of its
// own, its "Properties/Modules/" made, and the templates that others name
// as parents are at hand by name (so writing one loads nothing).
class ModuleTemplateFolder {
public:
  explicit ModuleTemplateFolder(const std::string& folder);
  ~ModuleTemplateFolder();
  ModuleTemplateFolder(const ModuleTemplateFolder&) = delete;
  ModuleTemplateFolder& operator=(const ModuleTemplateFolder&) = delete;

  // Where the writers put a template.
  std::string PathOf(const char* fileName) const;

private:
  struct Parts;
  Parts* mpParts;
};

// Every writer's template into the folder's "Properties/Modules/"; the
// folder must exist. The writers write into a stage (a ModuleTemplateFolder
// of toolmain::StagingFolder's), and each template goes from there to the
// folder as any output of a tool does, following the author's links
// (ToolMain.h), over the template the engine reads by that name in
// whatever letters. False, with one line of the tool's own
// (toolmain::Error) naming the template in the stage, where the write
// failed, and the reason, when a writer failed; a refusal of the folder
// throws. A template is replaced whole or left as it was.
bool WriteModuleTemplates(const std::string& folder);
