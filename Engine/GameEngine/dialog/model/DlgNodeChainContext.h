#pragma once
// What a chain of nodes may hold: three contexts (1 unspecified, 2 action,
// 3 data), one static object each, found by type id in a registry that the
// dialog manager fills at start-up.
#include "core/Map.h"
#include "core/Ptr.h"
#include "dialog/model/Dlg.h"

#include <cstdint>

class DlgNodeChainContext {
public:
  virtual ~DlgNodeChainContext() = default;
  virtual int32_t GetTypeID() const = 0;
  virtual bool IsChainValid(Handle<Dlg> dlg, const DlgObjID& id) = 0;
  virtual void GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, const DlgObjID& id) = 0;
  virtual void GetJoinCriteriaA(Handle<Dlg> dlg, const DlgObjID& id, DlgNodeCriteria& out) = 0;
  virtual void GetJoinCriteriaB(Handle<Dlg> dlg, const DlgObjID& id, DlgNodeCriteria& out) = 0;
  virtual bool IsNodeAllowed(Handle<Dlg> dlg, const DlgObjID& id) = 0;
  virtual bool CanJoinA(Handle<Dlg> dlg, const DlgObjID& chainNode, const DlgObjID& candidate) = 0;
  virtual bool CanJoinB(Handle<Dlg> dlg, const DlgObjID& chainNode, const DlgObjID& candidate) = 0;

  // Empties the registry, then enters the three contexts under 1, 2, 3.
  static void RegisterAll();
  // The context of that type id; null when absent.
  static DlgNodeChainContext* Find(int32_t typeID);
  // The chain-start node of the chain holding the node (the console line
  // on a broken chain); false when none.
  static bool GetFirstInChain(Handle<Dlg> dlg, const DlgObjID& id, DlgNode** first);

  static Map<int, Ptr<DlgNodeChainContext>>& GetRegistry();
};

class DlgNodeChainContextUnspecified : public DlgNodeChainContext {
public:
  static constexpr int32_t kTypeID = 1;
  static DlgNodeChainContextUnspecified& Instance();

  int32_t GetTypeID() const override { return kTypeID; }
  bool IsChainValid(Handle<Dlg> dlg, const DlgObjID& id) override;
  void GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, const DlgObjID& id) override;
  void GetJoinCriteriaA(Handle<Dlg> dlg, const DlgObjID& id, DlgNodeCriteria& out) override;
  void GetJoinCriteriaB(Handle<Dlg> dlg, const DlgObjID& id, DlgNodeCriteria& out) override;
  bool IsNodeAllowed(Handle<Dlg> dlg, const DlgObjID& id) override;
  bool CanJoinA(Handle<Dlg> dlg, const DlgObjID& chainNode, const DlgObjID& candidate) override;
  bool CanJoinB(Handle<Dlg> dlg, const DlgObjID& chainNode, const DlgObjID& candidate) override;

private:
  // The context the chain's nodes imply; null when none (or when it would
  // be this one).
  static DlgNodeChainContext* Implied(const Handle<Dlg>& dlg, const DlgObjID& id);
};

// The action and data contexts: one rule, each with its category flag (1
// action, 4 data).
template <int Category>
class DlgNodeChainContextCatTyped : public DlgNodeChainContext {
public:
  bool IsChainValid(Handle<Dlg> dlg, const DlgObjID& id) override;
  void GetNodeCriteria(DlgNodeCriteria& out, Handle<Dlg> dlg, const DlgObjID& id) override;
  void GetJoinCriteriaA(Handle<Dlg>, const DlgObjID&, DlgNodeCriteria& out) override {
    GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
  }
  void GetJoinCriteriaB(Handle<Dlg>, const DlgObjID&, DlgNodeCriteria& out) override {
    GetNodeCriteria(out, Handle<Dlg>(), DlgObjID());
  }
  bool IsNodeAllowed(Handle<Dlg> dlg, const DlgObjID& id) override;
  bool CanJoinA(Handle<Dlg> dlg, const DlgObjID&, const DlgObjID& candidate) override {
    return IsNodeAllowed(dlg, candidate);
  }
  bool CanJoinB(Handle<Dlg> dlg, const DlgObjID&, const DlgObjID& candidate) override {
    return IsNodeAllowed(dlg, candidate);
  }

private:
  // Steps 2 and 4 of the node test (the chain walk leaves out step 3).
  bool FitsByKind(const DlgNode& node) const;
};

class DlgNodeChainContextAction : public DlgNodeChainContextCatTyped<1> {
public:
  static constexpr int32_t kTypeID = 2;
  static DlgNodeChainContextAction& Instance();
  int32_t GetTypeID() const override { return kTypeID; }
};

class DlgNodeChainContextData : public DlgNodeChainContextCatTyped<4> {
public:
  static constexpr int32_t kTypeID = 3;
  static DlgNodeChainContextData& Instance();
  int32_t GetTypeID() const override { return kTypeID; }
};
