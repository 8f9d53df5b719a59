#pragma once
#include <string>
#include <string_view>
#include <vector>

// The case-insensitive view of disk folders. Linux names are exact bytes;
// the engine looks names up with A-Z folded. A process-wide cache keeps one
// name index per folder, keyed by the folder's real path, built on the
// folder's first lookup and answering existence, opens, subfolder lookups
// and listings one path component at a time.
//
// Freshness: the disk layer's own creates, deletes and moves update an index
// in place. Outside changes are seen by the next lookup: each indexed folder
// has an inotify watch whose events are drained before every lookup; a
// folder that cannot be watched is re-read when its modification time (or
// identity) changes, and while that time is too recent to tell two changes
// apart.
//
// Names that differ only in case: the byte-wise smallest wins lookups and
// listings (of those that lead somewhere, see Links); where two or more lead
// somewhere, the others that do are reported once on "FileSystem", beside
// the one used.
//
// Links: where a link leads is looked at each time it is asked for, never
// kept. A link to another name of its own folder is followed in that
// folder's index, which sees the name come and go as it sees any; any
// other target comes and goes without a change to the folder that holds
// the link, so the disk is asked (one stat). A link that leads nowhere
// (its target missing, a chain of links that ends nowhere, a loop) is a
// missing name to every lookup, listing and folder resolution, and a twin
// in another case that leads somewhere wins in its place; one that starts
// to lead somewhere is found at once. LookupEntry alone answers it, for
// what must not pass through it or make a second name beside it.
//
// Lookups run on any thread: a reader-writer lock guards the cache, and
// event draining is serialised so a lookup never overtakes an earlier
// change.
class DiskNameIndex {
public:
  struct Entry {
    std::string name; // as on disk
    bool isFolder;    // a folder, or a link to one
  };
  struct Found {
    std::string folder; // real folder path, '/'-terminated
    std::string name;   // real name in it
    bool isFolder = false;
    bool leadsNowhere = false; // a link that leads nowhere (LookupEntry only)
    std::string Path() const { return folder + name; }
  };

  // A Linux path ("/a/B/c") resolved in any letter case. False when some
  // component is missing (errno-style code in *err when given).
  static bool Resolve(std::string_view linuxPath, Found& out, int* err = nullptr);
  // One name in a folder given by its path ('/'-terminated, normally the
  // real one; any case works, more slowly).
  static bool Lookup(const std::string& folder, std::string_view name, Found& out, int* err = nullptr);
  // The same, also answering a link that leads nowhere when no twin leads
  // somewhere: for a write, which must not go through it, and for the name
  // a new file takes, which must not be a second one in another case.
  static bool LookupEntry(const std::string& folder, std::string_view name, Found& out, int* err = nullptr);
  // The name a write of wanted into a real folder gives its file: an
  // existing entry keeps its own name, LookupEntry's (so the file replaced
  // is the one a read finds, and a link that leads nowhere is taken the
  // place of, not given a second name beside it); a new file takes the
  // name wanted.
  static std::string NameToWrite(const std::string& realFolder, std::string_view wanted);
  // A folder path in any case to its real path ('/'-terminated).
  static bool ResolveFolder(std::string_view linuxFolder, std::string& realOut, int* err = nullptr);
  // The winning names of a real folder in folded order; false when the
  // folder cannot be read.
  static bool List(const std::string& realFolder, std::vector<Entry>& out, int* err = nullptr);

  // In-place updates after the disk layer changed a real folder.
  static void NoteAdded(const std::string& realFolder, std::string_view name, bool isFolder);
  static void NoteRemoved(const std::string& realFolder, std::string_view name);
  // Drops the indexes of a folder and everything below it.
  static void ForgetTree(const std::string& realFolder);
  static void ForgetAll();

  // Within one operation of the file system (an open: existence check,
  // open, activation) outside changes are taken in once, by its first
  // lookup. Scopes nest per thread.
  class OperationScope {
  public:
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
  };

  // Tests and benchmarks: build new indexes without watches (modification
  // times only), or with them again. Forgets every index.
  static void SetWatchesEnabled(bool enabled);
};
