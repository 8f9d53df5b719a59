/*
 * Keeps named sets of downloaded files in step with manifests from the online service. The Manager
 * owns the Data, Temp and Meta folders, one FileSystem per name, the manifest ETags and a queue of
 * refresh requests. Its Update runs on the main thread and starts at most one DownloadJob at a
 * time. The job fetches the manifest and missing files on a thread-pool worker; Finish, back on
 * the main thread, installs them and queues the script callback with the result. Downloads sit in
 * Temp under their MD5 until moved or copied to their names.
 */
#include "online/SyncFs.h"

#include "app/OnlineMetadata.h"
#include "app/Platform.h"
#include "core/ConsolePrint.h"
#include "online/FileDigest.h"
#include "online/HttpRequest.h"
#include "online/PendingWebCallbacks.h"
#include "resource/CachedObjectUnload.h"
#include "resource/io/DirectoryUpkeep.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>

// A function-local static, so the hooks exist on first use whatever the order of static set-up.
SyncFsHooks& GetSyncFsHooks() {
  static SyncFsHooks sHooks;
  return sHooks;
}

namespace SyncFs {

namespace {

// The time limit passed to every manifest and file request.
constexpr long kTimeoutSeconds = 5000;
// The JSON parser is fed blocks of this size; each file read covers 32 of them.
constexpr int32_t kBlockSize = 1024;

// Header values come from the machine and a preference file: a line break
// in one would start a header line of its own, and a NUL would cut it.
String OneLine(const String& text) {
  String out;
  // Drops CR, LF and NUL bytes; for example "a\r\nb" becomes "ab".
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' && text[i] != '\n' && text[i] != '\0') out += text[i];
  return out;
}

String PercentEncoded(const String& text) {
  static const char kHex[] = "0123456789ABCDEF";
  String out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Unreserved characters pass unchanged; every other byte becomes %XX in uppercase hex, so a
    // space gives %20.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      // High nibble then low nibble: byte 0x2F gives "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Builds one path element for a pattern; key elements carry their text, which PushPath compares
// with ==.
JsonValue Mark(int kind, const char* text = nullptr) {
  JsonValue value;
  value.mKind = kind;
  if (text) value.mText = text;
  return value;
}

// The path patterns and their callbacks, built on first use.
struct PatternRow {
  const JsonValue* mpPattern;
  // Called for each event while the pattern fully matches, with the pattern's length passed as the
  // depth.
  void (ManifestParser::*mCallback)(JsonValue&, int);
  int mLength; // before the end marker
};

const PatternRow* PatternTable() {
  // Matches every event inside the top-level object.
  static const JsonValue sRoot[] = {Mark(JsonValue::eStartObject), Mark(kPatternEnd)};
  // Matches each object in the root's "objects" array: root start, key, array start, object start,
  // so depth 4.
  static const JsonValue sObjects[] = {Mark(JsonValue::eStartObject), Mark(JsonValue::eKey, "objects"),
                                       Mark(JsonValue::eStartArray), Mark(JsonValue::eStartObject), Mark(kPatternEnd)};
  // The null row closes the table; loops stop at kPatternCount.
  static const PatternRow sTable[ManifestParser::kPatternCount + 1] = {
      {sRoot, &ManifestParser::OnRootValue, 1}, {sObjects, &ManifestParser::OnObjectsEntry, 4}, {nullptr, nullptr, 0}};
  return sTable;
}

// Scalars and closing brackets finish a value, after which TakeEvent pops the key that named it.
bool ClosesValue(int kind) {
  return kind == JsonValue::eNull || kind == JsonValue::eBool || kind == JsonValue::eInteger ||
         kind == JsonValue::eDouble || kind == JsonValue::eString || kind == JsonValue::eEndObject ||
         kind == JsonValue::eEndArray;
}

} // namespace

// Plain-name checks run first, then the folder check; the first reason found is returned, and null
// means the name passes.
const char* WhyNotSafeFileName(const String& name) {
  if (const char* why = WhyNotPlainFileName(name)) return why;
  return WhyNotInFolder(std::string_view(name.data(), name.size()));
}

// Exactly 32 lowercase hex digits; uppercase is refused, since the text is used as a Temp file
// name as given.
bool IsMD5Text(const String& text) {
  if (text.size() != 32) return false;
  const char* const digits = text.c_str();
  for (size_t i = 0; i < 32; ++i) {
    const char c = digits[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void UnloadCachedResource(const String& name) { UnloadUnusedCachedObject(name); }

void RemoveStaleReplacements(FileSys_Directory* folder) {
  // Only disk folders have replacements to remove; other folder types are left alone.
  if (auto* disk = dynamic_cast<DirectoryWin32*>(folder)) disk->RemoveStaleReplacements();
}

void DeleteFileAndUnload(FileSys_Directory* directory, const String& name) {
  // The cached resource is unloaded even when the file was already gone.
  if (directory->FileExists(name)) directory->DeleteFile(name);
  UnloadCachedResource(name);
}

// ---- manifests

bool Manifest::Parse(FileInterface* file) {
  // Entries from any earlier parse are dropped first, so a failed parse never mixes old and new.
  Clear();
  ManifestParser parser(this);
  bool ok = parser.ParseStream(file);
  // Names and MD5s become file names in the Data and Temp folders.
  for (const auto& entry : mEntries) {
    // After the first refused entry, later ones are neither checked nor logged; the entries stay,
    // but the manifest is marked invalid.
    if (ok && (!IsSafeFileName(entry->mName) || !IsMD5Text(entry->mMD5))) {
      ConsolePrint("SyncFs: manifest entry '" + OneLine(entry->mName) + "' refused: name or md5 unusable\n");
      ok = false;
    }
  }
  mbValid = ok;
  return ok;
}

bool Manifest::LoadFromFile(FileSys_Directory* directory, const String& fileName) {
  FileInterface* file = directory->OpenFile(fileName, 2);
  // A file that cannot be opened leaves the manifest untouched and answers its previous validity.
  if (!file) return mbValid;
  Parse(file);
  directory->CloseFile(file);
  return mbValid;
}

void Manifest::Clear() {
  mEntries.clear();
  mByMD5.clear();
  mbValid = false;
}

void Manifest::Add(FileInfo* entry) {
  // Entries sharing an MD5 are chained newest first: adding A and then B with one MD5 maps the MD5
  // to B, and B's mpNext is A.
  mEntries.emplace_back(entry);
  FileInfo*& newest = mByMD5[std::string_view(entry->mMD5.data(), entry->mMD5.size())];
  entry->mpNext = newest;
  newest = entry;
}

// Gives one entry per distinct MD5, the newest of each, sorted by MD5 text so installs run in a
// fixed order.
std::vector<FileInfo*> Manifest::NewestByMD5() const {
  std::vector<FileInfo*> newest;
  newest.reserve(mByMD5.size());
  for (const auto& [md5, entry] : mByMD5) newest.push_back(entry);
  std::sort(newest.begin(), newest.end(), [](const FileInfo* a, const FileInfo* b) {
    return TextLess()(std::string_view(a->mMD5.data(), a->mMD5.size()),
                      std::string_view(b->mMD5.data(), b->mMD5.size()));
  });
  return newest;
}

FileInfo* Manifest::FindByMD5(const String& md5) const {
  auto it = mByMD5.find(std::string_view(md5.data(), md5.size()));
  return it == mByMD5.end() ? nullptr : it->second;
}

bool Manifest::operator==(const Manifest& other) const {
  // Two invalid manifests compare equal whatever they hold; a valid manifest and an invalid one
  // never do.
  if (!mbValid || !other.mbValid) return mbValid == other.mbValid;
  if (mEntries.size() != other.mEntries.size()) return false;
  for (size_t i = 0; i < mEntries.size(); ++i) {
    const FileInfo& a = *mEntries[i];
    const FileInfo& b = *other.mEntries[i];
    // Order counts, so the same entries in another order compare unequal; mFsk, mETag and the
    // chains are not compared.
    if (a.mName != b.mName || a.mMD5 != b.mMD5 || a.mContentLength != b.mContentLength || a.mUrl != b.mUrl)
      return false;
  }
  return true;
}

Manifest& Manifest::operator=(const Manifest& other) {
  if (this == &other) return *this;
  Clear();
  mbValid = other.mbValid;
  mFsk = other.mFsk;
  mETag = other.mETag;
  for (const auto& source : other.mEntries) {
    // Copies only the four stored fields; Add rebuilds the MD5 index and chains in the source's
    // order.
    auto* entry = new FileInfo;
    entry->mName = source->mName;
    entry->mUrl = source->mUrl;
    entry->mMD5 = source->mMD5;
    entry->mContentLength = source->mContentLength;
    Add(entry);
  }
  return *this;
}

bool ManifestParser::ParseStream(FileInterface* file) {
  JsonEventStream stream(*this);
  bool failed = false;
  // The parser takes the text in 1024-byte blocks (each failed block logs
  // its message); the file is read 32 KiB at a time, as each read is a call
  // into the system.
  constexpr int32_t kReadSize = 32 * kBlockSize;
  std::unique_ptr<char[]> buffer(new char[kReadSize]);
  String error;
  // A text that ends early is no error of the parser's: the path left open
  // says the manifest is unfinished, without a line.
  auto take = [&](JsonStatus status) {
    if (status != JsonStatus::eError) return;
    ConsolePrint(error);
    failed = true;
  };
  for (;;) {
    const int32_t got = file->Read(buffer.get(), kReadSize);
    if (got <= 0) break;
    // Each read is cut into blocks: a 5000-byte read gives four blocks of 1024 and one of 904.
    for (int32_t at = 0; at < got; at += kBlockSize)
      take(stream.Parse(buffer.get() + at, size_t(std::min(kBlockSize, got - at)), error));
  }
  take(stream.Complete(error));
  // A path still open after Complete means the text ended inside a value, which fails without a
  // message.
  const bool result = !failed && mPath.empty();
  // Path and match state are reset, so the next stream starts from an empty path.
  mPath.clear();
  for (int& matched : mMatched) matched = 0;
  // An element cut off by the end of the text never reaches the manifest.
  mpCurrent.reset();
  return result;
}

bool ManifestParser::IsKey(std::string_view text, int depth) const {
  // The last path element must sit just below the pattern's depth and be a key with exactly this
  // text. For the objects pattern at depth 4, that means a path of five elements.
  if (mPath.size() != size_t(depth) + 1) return false;
  const JsonValue& last = mPath.back();
  return last.mKind == JsonValue::eKey && last.mText.size() == text.size() &&
         std::memcmp(last.mText.data(), text.data(), text.size()) == 0;
}

// Each pattern's common prefix with the path, kept as the path grows and
// shrinks: a pattern matches while its whole length is in common.
void ManifestParser::PushPath(const JsonValue& value) {
  const size_t at = mPath.size();
  mPath.push_back(value);
  const PatternRow* row = PatternTable();
  for (int p = 0; p < kPatternCount; ++p) {
    // A pattern advances only when all its earlier elements matched and the new element fills its
    // next position. Root start followed by key "objects" takes the objects pattern to 2, while
    // the root pattern stays at 1.
    if (size_t(mMatched[p]) == at && at < size_t(row[p].mLength) && row[p].mpPattern[at] == value) ++mMatched[p];
  }
}

void ManifestParser::PopPath() {
  mPath.pop_back();
  // Matches deeper than the path shrink to its length, so a pattern the path has left must match
  // again from that point.
  for (int& matched : mMatched) matched = std::min(matched, int(mPath.size()));
}

void ManifestParser::OnEvent(const JsonValue& value) {
  // Copied so that handlers may move the text out of the event.
  JsonValue copy = value;
  TakeEvent(copy);
}

void ManifestParser::TakeEvent(JsonValue& value) {
  const int kind = value.mKind;
  // Opening events are pushed before the callbacks run, so a start event sees its own element on
  // the path.
  if (kind == JsonValue::eStartObject || kind == JsonValue::eKey || kind == JsonValue::eStartArray) PushPath(value);
  const PatternRow* row = PatternTable();
  for (int p = 0; p < kPatternCount; ++p)
    if (mMatched[p] == row[p].mLength) (this->*row[p].mCallback)(value, row[p].mLength);
  if ((kind == JsonValue::eEndObject || kind == JsonValue::eEndArray) && !mPath.empty()) PopPath();
  // Closing an object that was a key's value pops the object and then the key; after "md5": "…"
  // the path drops back to the entry object.
  if (ClosesValue(kind) && !mPath.empty() && mPath.back().mKind == JsonValue::eKey) PopPath();
}

void ManifestParser::OnRootValue(JsonValue& value, int depth) {
  if (value.mKind == JsonValue::eString && IsKey("fsk", depth)) mpManifest->mFsk = value.mText;
}

void ManifestParser::OnObjectsEntry(JsonValue& value, int depth) {
  // At exactly the pattern's depth, the event is the entry object's own start or end: start makes
  // a new FileInfo, and end hands it to the manifest.
  if (size_t(depth) == mPath.size()) {
    if (value.mKind == JsonValue::eEndObject && mpCurrent) {
      mpManifest->Add(mpCurrent.release());
    } else if (value.mKind == JsonValue::eStartObject) {
      mpCurrent = std::make_unique<FileInfo>();
    }
    return;
  }
  // Fields outside an entry object, or after it ended, are ignored.
  if (!mpCurrent) return;
  if (value.mKind == JsonValue::eString) {
    // Both patterns see each event: the root's reads only "fsk", so the
    // text is free to take.
    if (IsKey("name", depth)) mpCurrent->mName = std::move(value.mText);
    else if (IsKey("md5", depth)) mpCurrent->mMD5 = std::move(value.mText);
    else if (IsKey("url", depth)) mpCurrent->mUrl = std::move(value.mText);
  } else if (value.mKind == JsonValue::eInteger && IsKey("content-length", depth)) {
    // A content-length given as anything but an integer is ignored.
    mpCurrent->mContentLength = value.mInteger;
  }
}

// ---- file systems

FileSystem::FileSystem(const String& name, Manager* manager) : mName(name), mpManager(manager) {
  FileSys_Directory* data = manager->GetDataDirectory();
  if (!data) return;
  mpFolder = data->CreateSubdirectory(name);
  if (!mpFolder) return;
  std::vector<String> files;
  // Names are gathered before hashing, so deleting files never runs during the enumeration.
  for (String file = mpFolder->FindFirstFile("*"); !file.empty(); file = mpFolder->FindNextFile("*"))
    files.push_back(file);
  for (const String& file : files) {
    const String md5 = Manager::ComputeFileMD5(mpFolder, file);
    // A file that cannot be hashed is deleted, so mInstalled maps each kept file to its MD5.
    if (!md5.empty()) mInstalled[file] = md5;
    else mpFolder->DeleteFile(file);
  }
  if (FileSys_Directory* meta = manager->GetMetaDirectory()) {
    // A file system seen for the first time has no stored manifest yet: the
    // open fails, and the file layer says so.
    if (FileInterface* file = meta->OpenFile(name + ".json", 2)) {
      // An unreadable stored manifest stays where it is until an install
      // replaces it; the file system goes on with an empty manifest, not
      // with the entries read before the failure.
      if (mCurrent.Parse(file)) mCurrent.mETag = manager->GetManifestETag(name);
      else mCurrent.Clear();
      meta->CloseFile(file);
    }
  }
  Validate();
}

bool FileSystem::Validate() {
  size_t count = 0;
  if (mCurrent.mbValid && mpFolder) {
    FileSys_Directory* temp = mpManager->GetTempDirectory();
    std::vector<FileInfo*> restore;
    for (const auto& [file, md5] : mInstalled) {
      // A file whose MD5 no entry lists is deleted.
      FileInfo* found = mCurrent.FindByMD5(md5);
      if (!found) {
        mpFolder->DeleteFile(file);
        continue;
      }
      bool listed = false;
      for (FileInfo* entry = found; entry; entry = entry->mpNext)
        if (entry->mName == file) listed = true;
      if (listed) {
        ++count;
      } else if (temp && mpFolder->MoveFile(file, md5, temp)) {
        restore.push_back(found);
      }
    }
    // Restoring waits until the walk over mInstalled is done.
    for (FileInfo* entry : restore)
      if (temp->MoveFile(entry->mMD5, entry->mName, mpFolder)) ++count;
  }
  // Valid when the counted files equal the entry count; three entries with two files in place give
  // INVALID.
  SetValid(count == mCurrent.mEntries.size());
  ConsolePrint("SyncFS: '" + mName + "' is " + (IsValid() ? "Ok" : "INVALID") + "\n");
  return IsValid();
}

void FileSystem::SetValid(bool valid) {
  const int state = valid ? eValid : eInvalid;
  // Only a change of state touches the folder or unloads resources.
  if (state == mState) return;
  mState = state;
  if (!mpFolder) return;
  // An invalid folder is disabled; a valid one is enabled and its archives mounted.
  mpFolder->SetDisabled(!valid, true, String());
  if (valid) mpFolder->MountArchives();
  UnloadResources();
}

void FileSystem::UnloadResources() {
  if (mpFolder) {
    FileNameSet names;
    mpFolder->CollectFileNames(names, "*.*");
    for (const String& name : names) UnloadCachedResource(name);
  }
  // Names from both the folder and the manifest are unloaded, which also covers listed files the
  // folder lacks.
  for (const auto& entry : mCurrent.mEntries) UnloadCachedResource(entry->mName);
}

bool FileSystem::DownloadUpdate(UpdateContext& context) {
  // An invalid file system needs its files even when the manifest is unchanged.
  bool needUpdate = mState != eValid;
  context.mpChosen = &mCurrent;
  FileSys_Directory* meta = mpManager->GetMetaDirectory();
  if (!meta) return false;
  HttpRequest request;
  const String url = mpManager->GetManifestURL(mName);
  const String temporary = mName + ".updated.json";
  // The stored ETag goes on the request only for a valid manifest.
  request.mETag = mCurrent.mbValid ? mCurrent.mETag : String();
  // Without a configured service there is nothing to ask.
  const bool ok =
      !url.empty() && request.GetToFile(url, meta, temporary, kTimeoutSeconds, &mpManager->GetRequestHeaders());
  if (ok && context.mManifest.LoadFromFile(meta, temporary)) {
    // A changed manifest, or any manifest for an invalid file system, is chosen; an unchanged one
    // keeps the current manifest and deletes the download.
    if (context.mManifest != mCurrent || mState != eValid) {
      context.mpChosen = &context.mManifest;
      needUpdate = true;
    } else {
      meta->DeleteFile(temporary);
    }
    // The reply's ETag is stored on whichever manifest was chosen.
    context.mpChosen->mETag = request.GetResponseETag();
  }
  // Even when the manifest fetch fails, an invalid file system fetches the files of its current
  // manifest.
  if (needUpdate) needUpdate = DownloadFiles(request, *context.mpChosen);
  return needUpdate;
}

bool FileSystem::DownloadFiles(HttpRequest& request, Manifest& manifest) {
  FileSys_Directory* temp = mpManager->GetTempDirectory();
  if (!temp) return false;
  std::set<String> have;
  // Installed files count as fetched by MD5, so they are not downloaded again.
  for (const auto& entry : mInstalled) have.insert(entry.second);
  bool ok = true;
  for (size_t i = 0; i < manifest.mEntries.size() && ok; ++i) {
    const FileInfo& entry = *manifest.mEntries[i];
    // Entries sharing an MD5 are fetched once.
    if (have.count(entry.mMD5)) continue;
    request.SetExpectedSize(entry.mContentLength);
    ok = request.GetToFile(entry.mUrl, temp, entry.mMD5, kTimeoutSeconds, nullptr);
    // A result that differs from the entry's MD5 after the sized attempt gets exactly one more
    // attempt.
    if (ok && request.mContent != entry.mMD5) {
      // Without the expected size the whole content is fetched anew.
      ok = request.GetToFile(entry.mUrl, temp, entry.mMD5, kTimeoutSeconds, nullptr) && request.mContent == entry.mMD5;
    }
    if (ok) have.insert(entry.mMD5);
  }
  return ok;
}

bool FileSystem::ApplyUpdate(UpdateContext& context) {
  const bool ok = Install(*context.mpChosen);
  // With the current manifest chosen, Meta is left unchanged.
  if (context.mpChosen != &context.mManifest) return ok;
  FileSys_Directory* meta = mpManager->GetMetaDirectory();
  const String installed = mName + ".json";
  const String downloaded = mName + ".updated.json";
  if (ok) {
    // The first install has none to delete, which the file layer reports.
    meta->DeleteFile(installed);
    // The ETag is stored only once the download has replaced the installed manifest.
    if (meta->MoveFile(downloaded, installed, nullptr)) mpManager->SetManifestETag(mName, mCurrent.mETag);
  } else {
    // A failed install drops the download, so the next refresh fetches it again.
    meta->DeleteFile(downloaded);
  }
  return ok;
}

bool FileSystem::Install(Manifest& manifest) {
  FileSys_Directory* temp = mpManager->GetTempDirectory();
  if (!mpFolder || !temp) return false;
  // The folder is enabled and its cached objects unloaded before any file is moved or deleted.
  mpFolder->SetDisabled(false, true, String());
  UnloadCachedObjects(mpFolder);
  bool ok = true;
  for (auto it = mInstalled.begin(); it != mInstalled.end() && ok; ++it) {
    const String& file = it->first;
    const String& md5 = it->second;
    SetFileWritable(mpFolder, file, 3);
    const bool wanted = manifest.ContainsMD5(md5);
    const bool inTemp = temp->FileExists(md5);
    // A wanted file not yet in Temp is parked there under its MD5; an unwanted file, or one whose
    // MD5 is already in Temp, is deleted.
    if (wanted && !inTemp && mpFolder->FileExists(file)) ok = mpFolder->MoveFile(file, md5, temp);
    else if (!wanted || inTemp) DeleteFileAndUnload(mpFolder, file);
  }
  // Cleared only when all old files were handled; the loop below rebuilds it from what lands in
  // the folder.
  if (ok) mInstalled.clear();
  const std::vector<FileInfo*> newest = manifest.NewestByMD5();
  for (size_t k = 0; k < newest.size() && ok; ++k) {
    const String md5 = newest[k]->mMD5;
    for (FileInfo* entry = newest[k]; entry && ok; entry = entry->mpNext) {
      if (mpFolder->FileExists(entry->mName)) mpFolder->DeleteFile(entry->mName);
      // Every name but the last in an MD5's chain gets a copy of the Temp file, and the last gets
      // the move. With names b (newest) and a, b is copied and a is moved, leaving Temp without
      // the file.
      ok = entry->mpNext ? temp->CopyFile(md5, entry->mName, mpFolder) : temp->MoveFile(md5, entry->mName, mpFolder);
      if (ok) mInstalled[entry->mName] = md5;
    }
  }
  // The manifest is adopted even on failure; SetValid then marks the file system invalid.
  mCurrent = manifest;
  ConsolePrint("SyncFs: New version of '" + mName + "' detected, update " + (ok ? "successful" : "FAILED") + "\n");
  SetValid(ok);
  return ok;
}

bool FileSystem::Refresh() {
  UpdateContext context;
  // Runs both stages on the calling thread; install runs only after a successful download.
  return DownloadUpdate(context) && ApplyUpdate(context);
}

// ---- the download job

bool DownloadJob::Start(const Request& request) {
  // Reset before the job is submitted; the worker's release store sets it later.
  mbDone.store(false, std::memory_order_relaxed);
  mbResult = false;
  Manager& manager = Manager::Get();
  mpFileSystem = manager.GetFileSystem(request.mName);
  // Built here, on the main thread, where the preferences and the platform
  // may be read.
  manager.GetRequestHeaders();
  ThreadPool* pool = ThreadPool::GetDefault();
  // The callback is kept only when a worker took the job; otherwise Update drops the request with
  // no callback.
  if (mpFileSystem && pool && pool->Submit(&DownloadJob::Run, this)) {
    mCallback = request.mCallback;
    return true;
  }
  mpFileSystem = nullptr;
  return false;
}

void DownloadJob::Run(void* job) {
  auto* self = static_cast<DownloadJob*>(job);
  // The worker does only the download; installing waits for Finish on the main thread.
  self->mbResult = self->mpFileSystem->DownloadUpdate(self->mContext);
  if (FileSysBase* fs = FileSysBase::Get()) fs->SetCurrentDirectoryUnchecked(nullptr);
  // The release store makes the result and context written above visible to whoever sees done.
  self->mbDone.store(true, std::memory_order_release);
}

bool DownloadJob::Finish() {
  // Installs only after a successful download; the callback receives the final result.
  if (mbResult) mbResult = mpFileSystem->ApplyUpdate(mContext);
  mpFileSystem = nullptr;
  if (!mCallback.empty()) {
    auto* callback = new PendingWebCallback(mCallback.c_str());
    // The bool is copied through its description, so the record does not refer to the job.
    callback->AddArgument(&mbResult, GetMetaClassDescription<bool>());
    QueuePendingWebCallback(callback);
    mCallback.clear();
  }
  return mbResult;
}

// ---- the manager

Manager& Manager::Get() {
  // Created on first use; its destructor runs Clear, which waits for any running job.
  static Manager sManager;
  return sManager;
}

Manager::~Manager() { Clear(); }

void Manager::Initialize() {
  // A second call first tears down the earlier folders and file systems.
  Clear();
  FileSysBase* fs = FileSysBase::Get();
  FileSys_Directory* user = fs ? fs->GetDirectory(FileSysBase::eUserDirectory) : nullptr;
  if (!user) return;
  FileSys_Directory* root = user->CreateSubdirectory("SyncFs");
  if (!root) return;
  mpData = root->CreateSubdirectory("Data");
  mpTemp = root->CreateSubdirectory("Temp");
  mpMeta = root->CreateSubdirectory("Meta");
  // Downloads a killed run left half written; another copy playing this
  // user folder may be writing its own now.
  if (GetSyncFsHooks().mOwnsUserFolder && GetSyncFsHooks().mOwnsUserFolder())
    for (FileSys_Directory* folder : {mpTemp, mpMeta}) RemoveStaleReplacements(folder);
  if (!mpData) return;
  // Without Data, Temp and Meta stay, but nothing joins the resource search.
  fs->AddSearchDirectory(mpData, true);
  fs->SetDirectory(FileSysBase::eSyncFsDataDirectory, mpData);
}

void Manager::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  // A running job's worker still uses its file system: wait for it (at
  // shutdown the stop flag has already cut its transfers short).
  if (mbBusy) {
    while (!mJob.mbDone.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reached only after the worker's done flag is set; the job is dropped without Finish, so no
    // callback is queued.
    mbBusy = false;
    mJob.mpFileSystem = nullptr;
    mJob.mCallback.clear();
  }
  mManifestETags.clear();
  FileSysBase* fs = FileSysBase::Get();
  // Each folder is removed from the file layer when one exists, and its pointer is cleared either
  // way.
  for (FileSys_Directory** directory : {&mpData, &mpMeta, &mpTemp}) {
    if (*directory && fs) fs->RemoveDirectoryA(*directory);
    *directory = nullptr;
  }
  // File systems are deleted only after the job's worker has finished with its own.
  for (auto& entry : mFileSystems) delete entry.second;
  mFileSystems.clear();
}

void Manager::Update() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (mbBusy) {
    // Finish runs here once the worker is done; until then no other job starts.
    if (mJob.mbDone.load(std::memory_order_acquire)) {
      mJob.Finish();
      mbBusy = false;
    }
    if (mbBusy) return;
  }
  while (!mQueue.empty()) {
    // Requests are taken from the back, so the newest starts first: queueing a then b runs b
    // first. A request that fails to start is discarded, and the next one is tried.
    const Request request = mQueue.back();
    mbBusy = mJob.Start(request);
    mQueue.pop_back();
    if (mbBusy) break;
  }
}

void Manager::QueueRefresh(const String& name, const String& callback) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  // Only queued; a later Update starts it.
  mQueue.push_back({name, callback});
}

FileSystem* Manager::GetFileSystem(const String& name) {
  auto it = mFileSystems.find(name);
  if (it != mFileSystems.end()) return it->second;
  // The name becomes a folder of Data; without Data there is nowhere to put
  // it.
  if (!mpData || !IsSafeFileName(name)) return nullptr;
  // Created once per name and kept until Clear; the constructor scans and validates the folder.
  auto* system = new FileSystem(name, this);
  mFileSystems[name] = system;
  return system;
}

String Manager::GetManifestURL(const String& name) {
  const String base = GetOnlineMetadataBase();
  // Without a configured service there is no address to ask.
  if (base.empty()) return String();
  // The name "a b" gives base + "a%20b.json"; the base is used as given.
  return base + PercentEncoded(name) + ".json";
}

String Manager::GetManifestETag(const String& name) {
  auto it = mManifestETags.find(name);
  return it == mManifestETags.end() ? String() : it->second;
}

void Manager::SetManifestETag(const String& name, const String& tag) { mManifestETags[name] = tag; }

const std::list<String>& Manager::GetRequestHeaders() {
  // Built on the first call and reused after that, even if the platform's values change.
  if (!mRequestHeaders.empty()) return mRequestHeaders;
  Platform* platform = Platform::GetInstance();
  PlatformDeviceInfo info;
  String machine, build, os;
  // Without a platform instance, the device values stay empty.
  if (platform) {
    platform->GetDeviceInfo(info);
    machine = platform->GetMachineID();
    build = platform->GetBuildString();
    os = platform->GetOsString();
  }
  const char* project = GetSyncFsHooks().mGetProjectName ? GetSyncFsHooks().mGetProjectName() : nullptr;
  // Each machine- or file-supplied value passes through OneLine, so none can start a header line
  // of its own.
  mRequestHeaders = {
      "X-KZG-client: " + OneLine(machine),
      "X-KZG-platform: " + String(PlatformTypeToString(GetPlatformKind())).ToLower(),
      "X-KZG-game: " + OneLine(String(project ? project : "").ToLower()),
      "X-KZG-build: " + OneLine(build),
      String("X-KZG-user: 0"),
      "X-KZG-raw-platform: " + OneLine(info.mRawPlatformName) + ";" + OneLine(os),
      "X-KZG-friendly: " + OneLine(info.mDeviceName),
  };
  return mRequestHeaders;
}

String Manager::ComputeFileMD5(FileSys_Directory* directory, const String& name) {
  // An unopenable file gives "", which the FileSystem constructor treats as a file to delete.
  FileInterface* file = directory->OpenFile(name, eFileModeRead);
  if (!file) return String();
  FileDigest digest;
  digest.UpdateFromFile(file);
  directory->CloseFile(file);
  return digest.Hex();
}

} // namespace SyncFs
