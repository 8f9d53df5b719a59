/*
 * Keeps a process-wide list of folders holding global archives, and sets one up under a base path.
 * Setup adds a "global\\" folder to the file system's search list, then opens each
 * "global*.kzarch" archive found there and marks it global. It keeps the folder only when at least
 * one archive was found. Each directory's destructor removes itself from the list.
 */
#include "core/ConsolePrint.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/KZArchive.h"

#include <algorithm>
#include <vector>

namespace {

// The folders of global archives, until the engine object holds them.
std::vector<FileSys_Directory*>& GlobalFolders() {
  static std::vector<FileSys_Directory*> sFolders;
  return sFolders;
}

} // namespace

void AddGlobalArchiveFolder(FileSys_Directory* folder) {
  if (folder) GlobalFolders().push_back(folder);
}

void ForgetGlobalArchiveFolder(FileSys_Directory* folder) {
  std::vector<FileSys_Directory*>& folders = GlobalFolders();
  // Removing an absent folder changes nothing, so destructors of folders never added can call
  // this.
  folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
}

int32_t GetGlobalArchiveFolderCount() { return static_cast<int32_t>(GlobalFolders().size()); }

void ReleaseGlobalArchiveFolders() {
  std::vector<FileSys_Directory*> folders;
  // The list is swapped out before deleting, because each destructor calls
  // ForgetGlobalArchiveFolder, which would otherwise erase entries during the loop.
  folders.swap(GlobalFolders());
  for (FileSys_Directory* folder : folders) delete folder;
}

void InitGlobalArchives(const String& path) {
  FileSysBase* fileSys = FileSysBase::Get();
  if (!fileSys) return;
  const String globalPath = path + "global\\";
  auto* folder = new DirectoryWin32();
  folder->Initialize(globalPath, false, eFileMediaRemovable);
  ConsolePrint(1, "InitGlobalArchives: path is " + globalPath + "\n");
  fileSys->AddSearchDirectory(folder, true);

  std::vector<String> names;
  // Names are gathered before any archive is opened, so the folder's single enumeration completes
  // first.
  for (String name = folder->FindFirstFile("global*.kzarch"); !name.empty();
       name = folder->FindNextFile("global*.kzarch"))
    names.push_back(name);
  for (const String& name : names) {
    ConsolePrint(0, "Found global archive: " + name + "\n");
    auto* archive = new KZArchive();
    archive->Open(folder->GetDirectoryName() + name);
    archive->SetGlobal(true);
  }

  if (names.empty()) {
    ConsolePrint(1, "No global archives found\n");
    // An empty folder is taken off the search list before deletion and is never added to the
    // global list.
    fileSys->RemoveDirectoryA(folder);
    delete folder;
    return;
  }
  ConsolePrint(0, "Found global archives...adding global directory\n");
  AddGlobalArchiveFolder(folder);
}
