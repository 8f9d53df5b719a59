// Arbitrary bytes as a dialog file (".dlog"). When the dialog loads, every
// lookup and walk runs over every id it holds (the dialog's, its folders',
// children's and nodes'), then the child owners are rebuilt and the dialog
// cleared. Files come from outside: links may dangle or go round, and every
// walk must still end.
#include "FuzzStreams.h"
#include "QuietConsole.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Thread.h"
#include "dialog/model/Dlg.h"
#include "dialog/model/DlgNodeChainContext.h"
#include "meta/MetaStream.h"
#include "resource/ObjCacheMgr.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// A callback that does nothing, so the downstream and tree visits run only for their walks over
// the loaded links.
void CountVisit(DlgObjID) {}

// Collects the dialog's ids (from its own id, mode 2) plus every node's id, then puts each id
// through every lookup, walk and chain-context query; the rebuild and the clear come only after
// all queries, since Clear(true) empties what they read.
void Exercise(Dlg& dlg, const Handle<Dlg>& handle) {
  DCArray<DlgObjID> ids;
  dlg.CollectIDs(dlg.mDlgObjID, ids, 2);
  for (const Ptr<DlgNode>& node : dlg.mNodes) ids.Append(node->mDlgObjID);
  CallbackList callbacks;
  callbacks.PushBack(new Function1<DlgObjID>(&CountVisit));
  DCArray<Ptr<DlgNode>> nodes;
  Set<DlgObjID, DlgObjIDLess> set;
  for (const DlgObjID& id : ids) {
    DlgNode* node = nullptr;
    DlgFolder* folder = nullptr;
    dlg.FindNode(id);
    dlg.FindChildOwner(id, &node, &folder);
    dlg.ResolveObjID(id);
    dlg.FindChild(id);
    dlg.FindChainHeadChild(id);
    dlg.FindChildLinkingTo(id);
    dlg.FindFolderOfChild(id);
    dlg.FindFolderLinkingTo(id);
    dlg.GetPrevID(id);
    dlg.GetNextID(id);
    dlg.GetObjectDescription(id);
    dlg.ContainsID(id);
    // The chain search starts from the first node when there is one, otherwise from the queried id
    // itself, so an empty node list still gets a call.
    dlg.FindInChain(id, dlg.mNodes.mSize ? dlg.mNodes[0]->mDlgObjID : id, DlgObjID());
    dlg.FindChainFirstNode(id);
    dlg.VisitDownstream(id, callbacks);
    dlg.VisitTree(id, callbacks);
    dlg.ClassifyDownstreamOf(id);
    dlg.CollectChildIDsOf(id, set);
    DCArray<DlgObjID> under;
    // Modes 1 to 3 all append into the same array, so each later mode adds to what earlier ones
    // gathered.
    for (int32_t mode = 1; mode <= 3; ++mode) dlg.CollectIDs(id, under, mode);
    DCArray<DlgObjID> path;
    dlg.FindPath(path, id);
    dlg.PrintObject(id);
    // Chain contexts of types 1 to 3 each judge the id through the cached handle rather than the
    // raw dialog.
    for (int32_t type = 1; type <= 3; ++type) {
      DlgNodeChainContext* context = DlgNodeChainContext::Find(type);
      context->IsChainValid(handle, id);
      context->IsNodeAllowed(handle, id);
      context->CanJoinA(handle, id, id);
      DlgNodeCriteria criteria;
      context->GetJoinCriteriaB(handle, id, criteria);
    }
  }
  dlg.CollectNodesOfType(nodes, 0);
  dlg.CollectNodeIDsOfType(set, 19);
  Set<uint32_t> languageIDs;
  dlg.CollectLanguageResourceIDs(languageIDs);
  dlg.RebuildChildOwners();
  dlg.Clear(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma expression runs thread, type and console set-up once per process; later inputs reuse
  // it.
  static const bool ready = (InitMainThread(), RegisterEngineTypes(), QuietConsole(), true);
  (void)ready;
  DlgNodeChainContext::RegisterAll();
  ObjCacheMgr cache;
  MetaClassDescription* type = GetMetaClassDescription<Dlg>();
  auto* dlg = new Dlg();
  // Registering the dialog in the cache gives Exercise a handle for the chain contexts.
  const Handle<Dlg> handle(cache.AddCachedObject(String("fuzz.dlog"), dlg));
  // One byte is allocated for empty input so the buffer pointer is still valid.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.get(), int32_t(size), 0, false);
  MetaStream stream;
  if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return 0;
  const int result = PerformMetaOperation(dlg, type, nullptr, eMetaOperation_Serialize, &stream);
  // Accepted only when the operation did not fail and the stream set no error flag; anything else
  // skips the write-back and the walks.
  const bool accepted = result != eMetaOpFailed && !stream.HasError();
  stream.Close();
  if (!accepted) return 0;
  // Checksummed and rewritten before Exercise, which ends by clearing the dialog.
  fuzzstreams::ChecksumAndWriteBack(dlg, type);
  Exercise(*dlg, handle);
  return 0;
}
