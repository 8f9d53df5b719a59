#include "meta/propertyset/PropertySetFile.h"

#include "Platform/LastError/LastError.h"
#include "meta/MetaStream.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/FileSysDirectory.h"

#include <cstdint>

bool WritePropertySetFile(int directory, const char* folder, const char* name,
                          const std::function<void(PropertySet&)>& fill) {
  constexpr uint32_t kWritable = 1, kReadOnly = 2;
  FileSysBase* files = FileSysBase::Get();
  const String path = (files ? files->GetDirectoryPath(directory) : String()) + folder + name;
  MetaStream stream;
  if (!stream.Open(path, eMetaStreamMode_Write, 0)) return false;
  // The file the stream writes is the one whose attributes change, wherever
  // the stream put it (the data folder itself when the folder is missing),
  // never a file of that name elsewhere on the search list.
  FileSys_Directory* holder = files ? files->FindDirectory(stream.GetOutputDirectory()) : nullptr;
  // The attribute changes say nothing about the write (a file not there
  // yet has none to change): the error a caller names is the write's.
  const auto setAttributes = [&](uint32_t attributes) {
    const plat::KeepLastError kept;
    if (holder) holder->SetFileAttributes(name, attributes);
  };
  setAttributes(kWritable);
  PropertySet set;
  fill(set);
  PerformMetaOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOperation_Serialize, &stream);
  // The stream replaces the file whole: a failed write keeps the old one.
  const bool written = stream.Close();
  setAttributes(kReadOnly);
  return written;
}

bool WriteModuleTemplateFile(const char* name, const std::function<void(PropertySet&)>& fill) {
  return WritePropertySetFile(FileSysBase::eGameDataDirectory, kModuleTemplateFolder, name, fill);
}
