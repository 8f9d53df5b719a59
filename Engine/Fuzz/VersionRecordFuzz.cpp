// Arbitrary bytes as a version-record file ("<class name>(<CRC in base
// 36>).vers"), found on the search list and read by
// SerializedVersionInfo::Retrieve in either of its forms (a first word of
// 0xFFFFFFFF, or a version-0 file's class name). Every input is served
// under a CRC of its own, so none is answered from the records already
// loaded. Whatever the bytes, Retrieve answers a whole record or none.
#include "MemoryFolder.h"
#include "QuietConsole.h"
#include "core/Thread.h"
#include "core/Vector.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaBuilder.h"
#include "meta/SerializedVersionInfo.h"
#include "resource/io/FileSysBase.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFolder* folder = [] {
    InitMainThread();
    RegisterIntrinsicMetaOperations();
    QuietConsole();
    static FileSysBase files;
    static MemoryFolder memory("\\fuzz\\");
    files.AddSearchDirectory(&memory, false);
    files.SetDirectory(FileSysBase::eGameDataDirectory, &memory);
    return &memory;
  }();
  static uint32_t crc = 0;
  ++crc;
  MetaClassDescription* type = GetMetaClassDescription<Vector3>();
  const String name = SerializedVersionInfo::MakeFileName(type->GetTypeName(), crc);
  folder->Put(name.c_str(), data, size);
  const SerializedVersionInfo* record = SerializedVersionInfo::Retrieve(type->mTypeHash, crc);
  folder->Remove(name.c_str());
  if (!record) return 0;
  // What was read is whole: every entry's strings and fields can be read.
  size_t touched = record->mFileName.size();
  for (int32_t i = 0; i < record->mMembers.mSize; ++i)
    touched += record->mMembers[i].mMemberName.size() + record->mMembers[i].mTypeName.size() +
               record->mMembers[i].mSize + record->mMembers[i].mVersionCrc;
  volatile size_t sink = touched;
  (void)sink;
  return 0;
}
