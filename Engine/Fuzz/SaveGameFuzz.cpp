// Arbitrary bytes as a ".save" file: the restore's reading of the record and
// of every stored set into throw-away sets, and the image reader's trailer
// and image stream. Whatever the bytes, reading ends with at most the
// stream's error flag; nothing is applied.
#include "QuietConsole.h"
#include "app/savegame/SaveGame.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "render/device/Z7Texture.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (RegisterIntrinsicMetaOperations(), QuietConsole(), true);
  (void)ready;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);

  ObjCacheMgr cache;
  {
    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.get(), int32_t(size), 0, false);
    MetaStream stream;
    SaveGame save;
    std::vector<std::unique_ptr<PropertySet>> sets;
    if (stream.ReadHeader(&file, eMetaStreamMode_Read)) SaveGame::ReadBody(stream, save, sets);
  }
  {
    FileInterface_MemBuffer file;
    file.SetBuffer(bytes.get(), int32_t(size), 0, false);
    Z7Texture texture;
    SaveGame::ReadImage(&file, texture);
  }
  PropertySet::FlushPendingCallbacks();
  return 0;
}
