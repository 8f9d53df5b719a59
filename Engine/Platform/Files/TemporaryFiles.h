#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The hidden files that stand beside a file while its new content is
// written, before the rename that replaces it: "." + name + "." + 12
// lower-case hex digits + ".tmp". The digits make every writer's name its
// own, so two writers never share one; the fixed form lets the next start
// find what a killed writer left.
namespace plat {

// Creates a new temporary file for `name` in `folder` ('/'-terminated),
// never one that exists. Answers its open descriptor (close-on-exec, write
// only) and sets `temp` to its name in the folder; -1 with errno otherwise.
int CreateTemporaryFile(const std::string& folder, std::string_view name, mode_t mode, std::string& temp);

// Whether a name has the form CreateTemporaryFile gives; with `of`, whether
// it was made for that name.
bool IsTemporaryFileName(std::string_view name, std::string_view of = {});

// The names of the plain files in a folder ('/'-terminated) that have that
// form (made for `of` when given). Links and folders are never listed.
std::vector<std::string> ListTemporaryFiles(const std::string& folder, std::string_view of = {});

} // namespace plat
