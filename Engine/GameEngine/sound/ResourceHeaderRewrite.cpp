#include "sound/ResourceHeaderRewrite.h"

#include "meta/MetaStream.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/FileInterface.h"
#include "resource/io/FileSysBase.h"

#include <string>

bool RewriteResourceHeader(const String& name, int32_t& payloadOffset, void* object, MetaClassDescription* type) {
  FileSysBase* fs = FileSysBase::Get();
  const String fileName = name.FileName();
  if (!fs || fileName.empty() || payloadOffset < 0) return false;
  FileInterface* file = fs->OpenFile(fileName, eFileModeRead, 0);
  if (!file) return false;
  const int64_t size = file->GetSize();
  std::string payload;
  bool ok = size >= payloadOffset;
  if (ok) {
    payload.resize(size_t(size - payloadOffset));
    file->Seek(payloadOffset, 0);
    ok = file->Read(payload.data(), int32_t(payload.size())) == int32_t(payload.size());
  }
  fs->CloseFile(file);
  auto* folder = dynamic_cast<DirectoryWin32*>(fs->FindFileDirectory(fileName));
  if (!ok || !folder) return false;

  std::string bytes = WriteRootToBytes(object, type, false);
  const int32_t headerLength = int32_t(bytes.size());
  bytes += payload;
  // A read-only file is made writable for the rewrite and read-only again
  // after it; the replacement keeps the file's permission bits.
  const uint32_t access = fs->GetFileAccess(fileName);
  const bool readOnly = !(access & 1);
  if (readOnly) fs->SetFileAttributes(fileName, access | 1);
  ok = folder->ReplaceFile(fileName, bytes.data(), bytes.size());
  // The header is a meta stream of the file: its line, as the stream's own
  // close would print it.
  if (!ok) MetaStream::ReportUnwritable(fileName);
  if (readOnly) fs->SetFileAttributes(fileName, access);
  if (ok) payloadOffset = headerLength;
  return ok;
}
