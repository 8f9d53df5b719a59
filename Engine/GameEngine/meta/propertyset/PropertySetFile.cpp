#include "meta/propertyset/PropertySetFile.h"

#include "core/ConsolePrint.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"

#include <cstdint>

bool WritePropertySetFile(int directory, const char* folder, const char* name,
                          const std::function<void(PropertySet&)>& fill) {
  constexpr uint32_t kWritable = 1, kReadOnly = 2;
  FileSysBase* files = FileSysBase::Get();
  FileSys_Directory* root = files ? files->GetDirectory(directory) : nullptr;
  if (!root) return false;
  const String folderPath = files->GetDirectoryPath(directory) + folder;
  // The folder's own file, not one of that name elsewhere on the search
  // list; and a stream opened on a missing folder would write into another.
  FileSys_Directory* holder = root->GetSubdirectory(folderPath);
  if (!holder) {
    ConsolePrint("Warning, unable to write \"" + folderPath + name + "\": the folder is missing\n");
    return false;
  }
  holder->SetFileAttributes(name, kWritable);
  bool written = false;
  MetaStream stream;
  if (stream.Open(folderPath + name, eMetaStreamMode_Write, 0)) {
    PropertySet set;
    fill(set);
    PerformMetaOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &stream);
    // The stream replaces the file whole: a failed write keeps the old one.
    written = stream.Close();
  }
  holder->SetFileAttributes(name, kReadOnly);
  return written;
}

bool WriteModuleTemplateFile(const char* name, const std::function<void(PropertySet&)>& fill) {
  return WritePropertySetFile(FileSysBase::eGameDataDirectory, kModuleTemplateFolder, name, fill);
}
