/*
 * Serialises a property set into a module template file under the game data folder's
 * "Properties\Modules\" path. It lifts the file's read-only attribute for the write and sets it
 * again afterwards.
 */
#include "animation/ModuleTemplate.h"

#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"

#include <cstdint>

void WriteModuleTemplateFile(const char* name, PropertySet& set) {
  constexpr uint32_t kAttributeWritable = 1, kAttributeReadOnly = 2;
  FileSysBase* files = FileSysBase::Get();
  FileSys_Directory* data = files ? files->GetDirectory(FileSysBase::eGameDataDirectory) : nullptr;
  // With no file system or no game data folder, the function returns before any attribute is
  // touched.
  if (!data) return;
  files->SetFileAttributes(name, kAttributeWritable);
  MetaStream stream;
  // If the stream fails to open, nothing is written, but the attribute is still set back at the
  // end.
  if (stream.Open(data->GetPath() + "Properties\\Modules\\" + name, eMetaStreamMode_Write, 0)) {
    PerformMetaOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &stream);
    stream.Close();
  }
  files->SetFileAttributes(name, kAttributeReadOnly);
}
