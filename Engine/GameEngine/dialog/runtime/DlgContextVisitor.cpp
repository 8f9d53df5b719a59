/*
 * Supplies the default visit operations. The general and child operations do nothing. Each
 * node-kind operation, stamped out by a macro, passes the instance on to VisitNodeInstance, whose
 * default also does nothing. A visitor therefore overrides only the operations it cares about.
 */
#include "dialog/runtime/DlgContextVisitor.h"

#include "dialog/runtime/DlgInstanceTypes.h"

// The node kinds change only the static type of the reference: the visitor
// sees the same object in VisitNodeInstance.
void DlgContextVisitor::VisitInstance(const Ptr<DlgInstance>&) {}
void DlgContextVisitor::VisitChildInstance(const Ptr<DlgChildInstance>&) {}
void DlgContextVisitor::VisitNodeInstance(const Ptr<DlgNodeInstance>&) {}

// Builds a new Ptr from the raw pointer, which holds the instance during the forwarded call; the
// conversion needs each kind to derive from DlgNodeInstance.
#define DLG_VISITOR_FORWARD(Operation, Kind)                     \
  void DlgContextVisitor::Operation(const Ptr<Kind>& instance) { \
    VisitNodeInstance(Ptr<DlgNodeInstance>(instance.Get()));     \
  }
DLG_VISITOR_FORWARD(VisitCancelChoices, DlgNodeInstanceCancelChoices)
DLG_VISITOR_FORWARD(VisitChoices, DlgNodeInstanceChoices)
DLG_VISITOR_FORWARD(VisitConditional, DlgNodeInstanceConditional)
DLG_VISITOR_FORWARD(VisitChore, DlgNodeInstanceChore)
DLG_VISITOR_FORWARD(VisitExchange, DlgNodeInstanceExchange)
DLG_VISITOR_FORWARD(VisitExit, DlgNodeInstanceExit)
DLG_VISITOR_FORWARD(VisitIdle, DlgNodeInstanceIdle)
DLG_VISITOR_FORWARD(VisitJump, DlgNodeInstanceJump)
DLG_VISITOR_FORWARD(VisitLogic, DlgNodeInstanceLogic)
DLG_VISITOR_FORWARD(VisitNotes, DlgNodeInstanceNotes)
DLG_VISITOR_FORWARD(VisitScript, DlgNodeInstanceScript)
DLG_VISITOR_FORWARD(VisitSequence, DlgNodeInstanceSequence)
DLG_VISITOR_FORWARD(VisitParallel, DlgNodeInstanceParallel)
DLG_VISITOR_FORWARD(VisitStart, DlgNodeInstanceStart)
DLG_VISITOR_FORWARD(VisitWait, DlgNodeInstanceWait)
DLG_VISITOR_FORWARD(VisitText, DlgNodeInstanceText)
DLG_VISITOR_FORWARD(VisitMarker, DlgNodeInstanceMarker)
#undef DLG_VISITOR_FORWARD
