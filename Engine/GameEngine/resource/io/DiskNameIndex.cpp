#include "resource/io/DiskNameIndex.h"

#include "core/ConsoleHook.h"
#include "core/NeverDestroyed.h"
#include "core/TextHash.h"
#include "resource/io/DiskPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

struct IndexEntry {
  std::string folded;
  std::string name;
  bool isFolder; // where it leads is asked again for a link
  bool isLink;
};

bool EntryLess(const IndexEntry& a, const IndexEntry& b) {
  int c = a.folded.compare(b.folded);
  return c ? c < 0 : a.name < b.name;
}

struct Winner {
  std::string name;
  bool isFolder;
  bool isLink;
  bool twins; // other names fold alike
  // A link's text, read when it is first followed (empty until then). A
  // link never changes in place: another at its name is a change to the
  // folder, which makes a new winner. Guarded by the index's linkLock.
  mutable std::string target;
};

struct FolderIndex {
  std::string path;                // real, '/'-terminated
  std::vector<IndexEntry> entries; // by folded name, then by bytes (listings)
  // Folded name -> the group's first entry (lookups).
  std::unordered_map<std::string, Winner, TextHash, std::equal_to<>> winners;
  int wd = -1; // inotify watch, or -1: modification times
  bool stale = true;
  bool unsettled = false; // modification time too recent to trust
  timespec mtime{};
  dev_t dev = 0;
  ino_t ino = 0;
  std::set<std::string> warnedTwins; // folded names already reported
  mutable std::mutex linkLock;       // link texts are read under the cache's shared lock
};

constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Two changes within one timestamp tick leave the same modification time;
// a folder changed more recently than this is read again on its next lookup.
constexpr int64_t kSettleNs = 100'000'000;

struct Cache {
  std::shared_mutex lock;
  std::mutex drainLock; // held from reading events until they are applied
  std::unordered_map<std::string, std::unique_ptr<FolderIndex>> folders;
  std::unordered_multimap<int, FolderIndex*> byWatch;
  int inotifyFd = -1;
  bool watchesEnabled = true;

  Cache() { inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }
};

Cache& C() {
  static NeverDestroyed<Cache> sCache;
  return *sCache;
}

// Case-twin reports are printed once the locks are released.
thread_local std::vector<std::string> tWarnings;
struct WarningFlush {
  ~WarningFlush() {
    std::vector<std::string> lines;
    lines.swap(tWarnings);
    for (const std::string& line : lines) ConsoleHookPrint(0, "FileSystem", line.c_str());
  }
};

void Unwatch(FolderIndex& idx) {
  if (idx.wd < 0) return;
  Cache& c = C();
  bool shared = false;
  auto range = c.byWatch.equal_range(idx.wd);
  for (auto it = range.first; it != range.second;) {
    if (it->second == &idx) it = c.byWatch.erase(it);
    else {
      shared = true; // another path names the same folder
      ++it;
    }
  }
  if (!shared) inotify_rm_watch(c.inotifyFd, idx.wd);
  idx.wd = -1;
}

// Where a link leads, looked at now. False when it leads nowhere: its
// target is missing, a chain of links ends nowhere, or the links loop. A
// target that is there but cannot be looked at counts as a file, as the
// open that follows fails as it fails for a file it may not read.
bool LeadsSomewhere(const std::string& path, bool& isFolder) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    isFolder = S_ISDIR(st.st_mode);
    return true;
  }
  isFolder = false;
  return errno != ENOENT && errno != ENOTDIR && errno != ELOOP;
}

// Reports a group of names that differ only in case, once. A link that
// leads nowhere is a missing name, no twin: only the names that lead
// somewhere count, the first of them (the one a read takes) named as used.
// A group with fewer than two is left unreported, so a later change to it
// can still report it. Twins are rare, so the disk judges each link among
// them (the index may not yet hold what a link leads to).
void NoteTwins(FolderIndex& idx, size_t first) {
  const std::string& folded = idx.entries[first].folded;
  if (idx.warnedTwins.count(folded)) return;
  std::vector<const std::string*> real;
  for (size_t i = first; i < idx.entries.size() && idx.entries[i].folded == folded; ++i) {
    const IndexEntry& e = idx.entries[i];
    bool isFolder;
    if (!e.isLink || LeadsSomewhere(idx.path + e.name, isFolder)) real.push_back(&e.name);
  }
  if (real.size() < 2) return;
  idx.warnedTwins.insert(folded);
  const std::string& used = *real[0];
  for (size_t i = 1; i < real.size(); ++i)
    tWarnings.push_back("Warning: \"" + used + "\" and \"" + *real[i] + "\" in \"" + idx.path +
                        "\" differ only in letter case; \"" + used + "\" is used\n");
}

// Reads the folder again. 0, or the errno that stopped it.
int Build(FolderIndex& idx) {
  Cache& c = C();
  if (c.watchesEnabled && c.inotifyFd >= 0 && idx.wd < 0) {
    int wd = inotify_add_watch(c.inotifyFd, idx.path.c_str(), kWatchMask);
    if (wd >= 0) {
      idx.wd = wd;
      c.byWatch.emplace(wd, &idx);
    } else if (errno != ENOSPC && errno != ENOMEM) {
      return errno; // no such folder; out of watches falls back to times
    }
  }
  int fd = open(idx.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (idx.wd < 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int e = errno;
      close(fd);
      return e;
    }
    idx.mtime = st.st_mtim;
    idx.dev = st.st_dev;
    idx.ino = st.st_ino;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t age = (int64_t(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 + (now.tv_nsec - st.st_mtim.tv_nsec);
    idx.unsettled = age < kSettleNs;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int e = errno;
    close(fd);
    return e;
  }
  idx.entries.clear();
  while (dirent* de = readdir(dir)) {
    std::string_view name(de->d_name);
    if (name == "." || name == "..") continue;
    bool isFolder = de->d_type == DT_DIR;
    bool isLink = de->d_type == DT_LNK;
    struct stat st;
    if (de->d_type == DT_UNKNOWN && fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      isFolder = S_ISDIR(st.st_mode);
      isLink = S_ISLNK(st.st_mode);
    }
    idx.entries.push_back({diskpath::Fold(name), std::string(name), isFolder, isLink});
  }
  closedir(dir);
  std::sort(idx.entries.begin(), idx.entries.end(), EntryLess);
  idx.winners.clear();
  idx.winners.reserve(idx.entries.size());
  for (size_t i = 0; i < idx.entries.size(); ++i) {
    const IndexEntry& e = idx.entries[i];
    if (i > 0 && idx.entries[i - 1].folded == e.folded) continue;
    const bool twins = i + 1 < idx.entries.size() && idx.entries[i + 1].folded == e.folded;
    idx.winners.emplace(e.folded, Winner{e.name, e.isFolder, e.isLink, twins, {}});
    if (twins) NoteTwins(idx, i);
  }
  idx.stale = false;
  return 0;
}

bool IsFresh(const FolderIndex& idx) {
  if (idx.stale) return false;
  if (idx.wd >= 0) return true;
  if (idx.unsettled) return false;
  struct stat st;
  if (stat(idx.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_mtim.tv_sec == idx.mtime.tv_sec && st.st_mtim.tv_nsec == idx.mtime.tv_nsec && st.st_ino == idx.ino &&
         st.st_dev == idx.dev;
}

// After a change to a folded group: its winner again, or none.
void RefreshWinner(FolderIndex& idx, const std::string& folded) {
  auto it = std::lower_bound(idx.entries.begin(), idx.entries.end(), folded,
                             [](const IndexEntry& e, const std::string& k) { return e.folded < k; });
  if (it == idx.entries.end() || it->folded != folded) {
    idx.winners.erase(folded);
    return;
  }
  const bool twins = it + 1 != idx.entries.end() && (it + 1)->folded == folded;
  idx.winners[folded] = Winner{it->name, it->isFolder, it->isLink, twins, {}};
}

// A name made in the folder, or one that took an old one's place (a file
// renamed over a link, say): whether it is a link is asked of the disk.
void Insert(FolderIndex& idx, std::string_view name, bool isFolder) {
  struct stat st;
  const bool isLink = lstat((idx.path + std::string(name)).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  IndexEntry e{diskpath::Fold(name), std::string(name), isFolder, isLink};
  const std::string folded = e.folded;
  auto it = std::lower_bound(idx.entries.begin(), idx.entries.end(), e, EntryLess);
  if (it != idx.entries.end() && it->name == e.name) {
    it->isFolder = isFolder;
    it->isLink = isLink; // a file in a link's place may make a twin real
  } else {
    it = idx.entries.insert(it, std::move(e));
  }
  size_t first = size_t(it - idx.entries.begin());
  while (first > 0 && idx.entries[first - 1].folded == folded) --first;
  if (first + 1 < idx.entries.size() && idx.entries[first + 1].folded == folded) NoteTwins(idx, first);
  RefreshWinner(idx, folded);
}

void Remove(FolderIndex& idx, std::string_view name) {
  IndexEntry e{diskpath::Fold(name), std::string(name), false, false};
  auto it = std::lower_bound(idx.entries.begin(), idx.entries.end(), e, EntryLess);
  if (it == idx.entries.end() || it->name != e.name) return;
  idx.entries.erase(it);
  RefreshWinner(idx, e.folded);
}

// The winner for a folded name, or null.
const Winner* Find(const FolderIndex& idx, std::string_view folded) {
  auto it = idx.winners.find(folded);
  return it != idx.winners.end() ? &it->second : nullptr;
}

void ApplyEvent(const inotify_event& ev) {
  Cache& c = C();
  if (ev.mask & IN_Q_OVERFLOW) {
    for (auto& [path, idx] : c.folders) idx->stale = true;
    return;
  }
  std::vector<FolderIndex*> targets;
  auto range = c.byWatch.equal_range(ev.wd);
  for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
  std::string_view name = ev.len ? std::string_view(ev.name) : std::string_view();
  for (FolderIndex* idx : targets) {
    if (ev.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      idx->stale = true;
      if (ev.mask & (IN_IGNORED | IN_MOVE_SELF)) Unwatch(*idx); // the watch no longer follows this path
    } else if (!name.empty() && (ev.mask & (IN_CREATE | IN_MOVED_TO))) {
      Insert(*idx, name, ev.mask & IN_ISDIR); // a link's folder bit is asked when it is looked up
    } else if (!name.empty() && (ev.mask & (IN_DELETE | IN_MOVED_FROM))) {
      Remove(*idx, name);
    }
  }
}

thread_local int tScopeDepth = 0;
thread_local bool tScopeDrained = false;

// Inside an operation scope, the last lookup's answer: an operation asks
// the same folder the same question up to three times (exists, open,
// activate). This thread's own changes drop it.
struct ScopeMemo {
  bool valid = false;
  bool found = false;
  bool entries = false; // asked by LookupEntry
  std::string folder;   // the folder as asked (exists when valid)
  std::string name;     // the name as asked
  DiskNameIndex::Found answer;
};
thread_local ScopeMemo tMemo;

void ForgetMemo() { tMemo.valid = false; }

// Applies every queued outside change before a lookup (once per operation
// scope).
void Drain() {
  Cache& c = C();
  if (c.inotifyFd < 0) return;
  if (tScopeDepth > 0) {
    if (tScopeDrained) return;
    tScopeDrained = true;
  }
  std::lock_guard<std::mutex> drain(c.drainLock);
  alignas(inotify_event) char buffer[16384];
  ssize_t n = read(c.inotifyFd, buffer, sizeof buffer);
  if (n <= 0) return;
  std::unique_lock<std::shared_mutex> lock(c.lock);
  while (n > 0) {
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
      ApplyEvent(*ev);
      at += ssize_t(sizeof(inotify_event) + ev->len);
    }
    n = read(c.inotifyFd, buffer, sizeof buffer);
  }
}

// Runs fn on a fresh index of the real folder path, building it when needed.
// The public operations drain the events once before their first call.
template <class Fn>
bool WithIndex(const std::string& path, Fn&& fn, int* err) {
  Cache& c = C();
  {
    std::shared_lock<std::shared_mutex> lock(c.lock);
    auto it = c.folders.find(path);
    if (it != c.folders.end() && IsFresh(*it->second)) {
      fn(*it->second);
      return true;
    }
  }
  std::unique_lock<std::shared_mutex> lock(c.lock);
  auto it = c.folders.find(path);
  if (it == c.folders.end()) {
    auto idx = std::make_unique<FolderIndex>();
    idx->path = path;
    it = c.folders.emplace(path, std::move(idx)).first;
  }
  FolderIndex& idx = *it->second;
  if (!IsFresh(idx)) {
    if (int e = Build(idx)) {
      Unwatch(idx);
      c.folders.erase(it);
      if (err) *err = e;
      return false;
    }
  }
  fn(idx);
  return true;
}

// The system follows at most this many links in one path (ELOOP past it).
constexpr int kMaxLinksFollowed = 40;

// How far a link is followed by its folder's index alone.
enum class Leads { kSomewhere, kNowhere, kAskTheDisk };

// A link whose text names another name of the same folder leads where that
// name leads: the folder's index, as fresh as any lookup in it, answers
// without the disk, and a target made or removed there is a change to the
// folder that it sees at once. A target anywhere else (a path, "." or "..")
// comes and goes unseen, and so does a name that loses to a case twin here:
// the disk is asked, each time.
Leads FollowInFolder(const FolderIndex& idx, const Winner& link, bool& isFolder) {
  std::lock_guard<std::mutex> texts(idx.linkLock);
  const Winner* w = &link;
  for (int followed = 0; w->isLink; ++followed) {
    if (followed == kMaxLinksFollowed) return Leads::kNowhere;
    if (w->target.empty()) {
      char text[PATH_MAX];
      const ssize_t n = readlink((idx.path + w->name).c_str(), text, sizeof text);
      if (n <= 0 || size_t(n) >= sizeof text) return Leads::kAskTheDisk;
      w->target.assign(text, size_t(n));
    }
    const std::string& t = w->target;
    if (t.size() > NAME_MAX || t.find('/') != std::string::npos || t == "." || t == "..") return Leads::kAskTheDisk;
    char folded[NAME_MAX];
    for (size_t i = 0; i < t.size(); ++i) folded[i] = diskpath::FoldChar(t[i]);
    w = Find(idx, std::string_view(folded, t.size()));
    if (!w) return Leads::kNowhere;
    if (w->name != t) return Leads::kAskTheDisk;
  }
  isFolder = w->isFolder;
  return Leads::kSomewhere;
}

// A name of a group of names that differ only in case, for the disk to
// judge once the cache's lock is let go, or one the index judged.
struct Candidate {
  std::string name;
  bool isFolder;
  bool askTheDisk;
};

// A group's winner: the first of its names that is no link or leads
// somewhere. The index tells it (`name`), or leaves in `ask` the names in
// order up to the first it knows leads somewhere.
struct GroupWinner {
  const std::string* name = nullptr;
  bool isFolder = false;
  std::vector<Candidate> ask;
};

GroupWinner JudgeGroup(const FolderIndex& idx, const Winner& first) {
  GroupWinner g;
  bool isFolder = first.isFolder;
  const Leads leads = first.isLink ? FollowInFolder(idx, first, isFolder) : Leads::kSomewhere;
  if (leads == Leads::kSomewhere) {
    g.name = &first.name;
    g.isFolder = isFolder;
    return g;
  }
  if (leads == Leads::kAskTheDisk) g.ask.push_back({first.name, false, true});
  if (!first.twins) return g;
  // The twins after it: rare, so the disk judges each link among them.
  const std::string folded = diskpath::Fold(first.name);
  auto it = std::lower_bound(idx.entries.begin(), idx.entries.end(), folded,
                             [](const IndexEntry& e, const std::string& k) { return e.folded < k; });
  for (++it; it != idx.entries.end() && it->folded == folded; ++it) {
    g.ask.push_back({it->name, it->isFolder, it->isLink});
    if (!it->isLink) break;
  }
  return g;
}

// Asks the disk what the index could not tell: the first candidate that
// leads somewhere, or false.
bool Choose(const std::string& folder, const std::vector<Candidate>& ask, DiskNameIndex::Found& out) {
  for (const Candidate& c : ask) {
    bool isFolder = c.isFolder;
    if (c.askTheDisk && !LeadsSomewhere(folder + c.name, isFolder)) continue;
    out.name = c.name;
    out.isFolder = isFolder;
    return true;
  }
  return false;
}

bool LookupIn(const std::string& realFolder, std::string_view name, DiskNameIndex::Found& out, int* err,
              bool entries = false) {
  char folded[NAME_MAX + 1];
  if (name.empty() || name.size() > NAME_MAX) {
    if (err) *err = name.empty() ? ENOENT : ENAMETOOLONG;
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) folded[i] = diskpath::FoldChar(name[i]);
  const std::string_view key(folded, name.size());
  bool found = false, linkGroup = false;
  std::vector<Candidate> ask;
  out.folder.clear();
  out.leadsNowhere = false;
  bool ok = WithIndex(
      realFolder,
      [&](const FolderIndex& idx) {
        out.folder = realFolder; // the folder exists, whether or not the name does
        const Winner* e = Find(idx, key);
        if (!e) return;
        if (!e->isLink) {
          out.name = e->name;
          out.isFolder = e->isFolder;
          found = true;
          return;
        }
        linkGroup = true;
        out.name = e->name; // the link that leads nowhere, unless a twin leads somewhere
        GroupWinner g = JudgeGroup(idx, *e);
        if (g.name) {
          out.isFolder = g.isFolder;
          found = true;
        }
        ask = std::move(g.ask);
      },
      err);
  if (ok && linkGroup && !found) {
    const std::string first = out.name;
    found = Choose(realFolder, ask, out);
    if (!found && entries) {
      out.name = first;
      out.isFolder = false;
      out.leadsNowhere = true;
      found = true;
    }
  }
  if (ok && !found && err) *err = ENOENT;
  return found;
}

bool ResolveFolderImpl(std::string path, std::string& realOut, int* err) {
  if (path.empty() || path[0] != '/') {
    if (err) *err = ENOENT;
    return false;
  }
  if (path.back() != '/') path += '/';
  int e = 0;
  if (WithIndex(
          path, [](const FolderIndex&) {}, &e)) {
    realOut = path;
    return true;
  }
  if (err) *err = e;
  if ((e != ENOENT && e != ENOTDIR) || path == "/") return false;
  // Not there as written: find each component in any case.
  size_t cut = path.rfind('/', path.size() - 2);
  std::string parent = path.substr(0, cut + 1);
  std::string_view last = std::string_view(path).substr(cut + 1, path.size() - cut - 2);
  std::string realParent;
  if (!ResolveFolderImpl(parent, realParent, err)) return false;
  DiskNameIndex::Found f;
  if (!LookupIn(realParent, last, f, err)) return false;
  std::string candidate = realParent + f.name + "/";
  if (!f.isFolder || candidate == path) {
    if (err) *err = ENOTDIR;
    return false;
  }
  if (!WithIndex(
          candidate, [](const FolderIndex&) {}, err))
    return false;
  realOut = candidate;
  return true;
}

bool LookupImpl(const std::string& folder, std::string_view name, DiskNameIndex::Found& out, int* err, bool entries) {
  if (tScopeDepth > 0 && tMemo.valid && tMemo.entries == entries && tMemo.folder == folder && tMemo.name == name) {
    out = tMemo.answer;
    if (!tMemo.found && err) *err = ENOENT;
    return tMemo.found;
  }
  WarningFlush flush;
  Drain();
  int e = 0;
  bool found = LookupIn(folder, name, out, &e, entries);
  if (!found && !(e == ENOENT && !out.folder.empty())) { // not even the folder as written
    std::string real;
    found = ResolveFolderImpl(folder, real, &e) && real != folder && LookupIn(real, name, out, &e, entries);
  }
  if (!found && err) *err = e;
  if (tScopeDepth > 0 && !out.folder.empty()) {
    tMemo.valid = true;
    tMemo.found = found;
    tMemo.entries = entries;
    tMemo.folder = folder;
    tMemo.name = name;
    tMemo.answer = out;
  }
  return found;
}

} // namespace

DiskNameIndex::OperationScope::OperationScope() { ++tScopeDepth; }

DiskNameIndex::OperationScope::~OperationScope() {
  if (--tScopeDepth == 0) {
    tScopeDrained = false;
    ForgetMemo();
  }
}

bool DiskNameIndex::ResolveFolder(std::string_view linuxFolder, std::string& realOut, int* err) {
  if (tScopeDepth > 0 && tMemo.valid && tMemo.folder == linuxFolder && tMemo.answer.folder == linuxFolder) {
    realOut = tMemo.folder; // found as written earlier in this operation
    return true;
  }
  WarningFlush flush;
  Drain();
  return ResolveFolderImpl(diskpath::ToLinuxPath(linuxFolder), realOut, err);
}

bool DiskNameIndex::Resolve(std::string_view linuxPath, Found& out, int* err) {
  WarningFlush flush;
  Drain();
  std::string path = diskpath::ToLinuxPath(linuxPath);
  if (path.empty() || path[0] != '/' || path == "/") {
    if (err) *err = ENOENT;
    return false;
  }
  if (path.back() == '/') path.pop_back();
  size_t cut = path.rfind('/');
  std::string realFolder;
  if (!ResolveFolderImpl(path.substr(0, cut + 1), realFolder, err)) return false;
  return LookupIn(realFolder, std::string_view(path).substr(cut + 1), out, err);
}

bool DiskNameIndex::Lookup(const std::string& folder, std::string_view name, Found& out, int* err) {
  return LookupImpl(folder, name, out, err, false);
}

bool DiskNameIndex::LookupEntry(const std::string& folder, std::string_view name, Found& out, int* err) {
  return LookupImpl(folder, name, out, err, true);
}

std::string DiskNameIndex::NameToWrite(const std::string& realFolder, std::string_view wanted) {
  Found found;
  return LookupEntry(realFolder, wanted, found) ? found.name : std::string(wanted);
}

bool DiskNameIndex::List(const std::string& realFolder, std::vector<Entry>& out, int* err) {
  WarningFlush flush;
  Drain();
  out.clear();
  struct Pending {
    size_t at; // in out
    std::vector<Candidate> ask;
  };
  std::vector<Pending> pending;
  if (!WithIndex(
          realFolder,
          [&](const FolderIndex& idx) {
            out.reserve(idx.winners.size());
            for (auto it = idx.entries.begin(); it != idx.entries.end(); ++it) {
              if (it != idx.entries.begin() && it->folded == (it - 1)->folded) continue;
              if (!it->isLink) {
                out.push_back({it->name, it->isFolder});
                continue;
              }
              GroupWinner g = JudgeGroup(idx, *Find(idx, it->folded));
              if (g.name) {
                out.push_back({*g.name, g.isFolder});
              } else if (!g.ask.empty()) {
                pending.push_back({out.size(), std::move(g.ask)});
                out.push_back({std::string(), false});
              }
            }
          },
          err))
    return false;
  if (pending.empty()) return true;
  // A group that leads nowhere leaves its place empty (no name is), and the
  // empty places go in one pass.
  for (const Pending& p : pending) {
    Found f;
    if (Choose(realFolder, p.ask, f)) out[p.at] = {std::move(f.name), f.isFolder};
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const Entry& e) { return e.name.empty(); }), out.end());
  return true;
}

void DiskNameIndex::NoteAdded(const std::string& realFolder, std::string_view name, bool isFolder) {
  ForgetMemo();
  WarningFlush flush;
  Cache& c = C();
  std::unique_lock<std::shared_mutex> lock(c.lock);
  auto it = c.folders.find(realFolder);
  if (it != c.folders.end()) Insert(*it->second, name, isFolder);
}

void DiskNameIndex::NoteRemoved(const std::string& realFolder, std::string_view name) {
  ForgetMemo();
  Cache& c = C();
  std::unique_lock<std::shared_mutex> lock(c.lock);
  auto it = c.folders.find(realFolder);
  if (it != c.folders.end()) Remove(*it->second, name);
}

void DiskNameIndex::ForgetTree(const std::string& realFolder) {
  ForgetMemo();
  Cache& c = C();
  std::unique_lock<std::shared_mutex> lock(c.lock);
  for (auto it = c.folders.begin(); it != c.folders.end();) {
    if (it->first.compare(0, realFolder.size(), realFolder) == 0) {
      Unwatch(*it->second);
      it = c.folders.erase(it);
    } else {
      ++it;
    }
  }
}

void DiskNameIndex::ForgetAll() { ForgetTree("/"); }

void DiskNameIndex::SetWatchesEnabled(bool enabled) {
  {
    Cache& c = C();
    std::unique_lock<std::shared_mutex> lock(c.lock);
    c.watchesEnabled = enabled;
  }
  ForgetAll();
}
