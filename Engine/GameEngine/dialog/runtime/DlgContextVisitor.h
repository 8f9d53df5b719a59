#pragma once
#include "core/Ptr.h"

#include <cstdint>

class DlgInstance;
class DlgNodeInstance;
class DlgChildInstance;
class DlgNodeInstanceCancelChoices;
class DlgNodeInstanceChoices;
class DlgNodeInstanceConditional;
class DlgNodeInstanceChore;
class DlgNodeInstanceExchange;
class DlgNodeInstanceExit;
class DlgNodeInstanceIdle;
class DlgNodeInstanceJump;
class DlgNodeInstanceLogic;
class DlgNodeInstanceNotes;
class DlgNodeInstanceScript;
class DlgNodeInstanceSequence;
class DlgNodeInstanceParallel;
class DlgNodeInstanceStart;
class DlgNodeInstanceWait;
class DlgNodeInstanceText;
class DlgNodeInstanceMarker;

// An observer of a dialog run: every instance the run makes under the
// context it is attached to shows itself through the operation of its own
// kind. The node kinds forward to VisitNodeInstance, so a visitor that
// treats nodes alike overrides that one. The caller of each operation
// holds a reference to the visitor and to the instance until it returns,
// so a visitor may drop its other references during the call.
class DlgContextVisitor {
public:
  DlgContextVisitor() = default;
  DlgContextVisitor(const DlgContextVisitor&) = delete;
  DlgContextVisitor& operator=(const DlgContextVisitor&) = delete;
  virtual ~DlgContextVisitor() = default;

  void ModifyRefCount(int delta) {
    mRefCount += delta;
    if (delta < 0 && mRefCount == 0) delete this;
  }

  virtual void VisitInstance(const Ptr<DlgInstance>& instance);
  virtual void VisitCancelChoices(const Ptr<DlgNodeInstanceCancelChoices>& instance);
  virtual void VisitChoices(const Ptr<DlgNodeInstanceChoices>& instance);
  virtual void VisitConditional(const Ptr<DlgNodeInstanceConditional>& instance);
  virtual void VisitChore(const Ptr<DlgNodeInstanceChore>& instance);
  virtual void VisitExchange(const Ptr<DlgNodeInstanceExchange>& instance);
  virtual void VisitExit(const Ptr<DlgNodeInstanceExit>& instance);
  virtual void VisitIdle(const Ptr<DlgNodeInstanceIdle>& instance);
  virtual void VisitJump(const Ptr<DlgNodeInstanceJump>& instance);
  virtual void VisitLogic(const Ptr<DlgNodeInstanceLogic>& instance);
  virtual void VisitNotes(const Ptr<DlgNodeInstanceNotes>& instance);
  virtual void VisitScript(const Ptr<DlgNodeInstanceScript>& instance);
  virtual void VisitSequence(const Ptr<DlgNodeInstanceSequence>& instance);
  virtual void VisitParallel(const Ptr<DlgNodeInstanceParallel>& instance);
  virtual void VisitStart(const Ptr<DlgNodeInstanceStart>& instance);
  virtual void VisitWait(const Ptr<DlgNodeInstanceWait>& instance);
  virtual void VisitText(const Ptr<DlgNodeInstanceText>& instance);
  virtual void VisitMarker(const Ptr<DlgNodeInstanceMarker>& instance);
  virtual void VisitChildInstance(const Ptr<DlgChildInstance>& instance);
  virtual void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance);

  int32_t mRefCount = 0;
  int32_t mVisitCount = 0;
};

// Makes visitors of one class; contexts attach what it makes.
class DlgContextVisitorFactory {
public:
  virtual ~DlgContextVisitorFactory() = default;
  // A new visitor, the out pointer's only reference (what it held before
  // is released).
  virtual void Create(Ptr<DlgContextVisitor>& out) const = 0;
};
