/*
 * Keeps one process-wide dialog UI that passes dialog events to script callback lists and owns the
 * running timed texts. Each On call of the runtime reaches the list for that event, with the
 * instance id as the value. AddTimedText appends texts and StopTimedTexts only stops them. Each
 * periodic step deletes the texts that report done, so removal waits for a later frame, while
 * Reset deletes every text at once.
 */
#include "dialog/legacy/DialogUI.h"

#include "dialog/legacy/TimedText.h"
#include "dialog/legacy/data/DialogExchange.h"
#include "meta/MetaTypes.h"
#include "script/ScriptManager.h"

DialogUI& DialogUI::Get() {
  // Built on the first call to any static member, which is why Initialize only calls this.
  static DialogUI sDialogUI;
  return sDialogUI;
}

void DialogUI::Initialize() { Get(); }

CallbackList& DialogUI::Callbacks(Event event) { return Get().mCallbacks[int(event)]; }

// The id is copied into a local int32_t so that every callback gets a pointer to that value
// together with the int32_t meta description.
void DialogUI::CallList(Event event, int id) {
  int32_t value = id;
  mCallbacks[int(event)].CallAll(&value, GetMetaClassDescription<int32_t>());
}

void DialogUI::OnNewChoice(int id) { Get().CallList(Event::kNewChoice, id); }
void DialogUI::OnDlgBegin(int id) { Get().CallList(Event::kDlgBegin, id); }
void DialogUI::OnDlgEnd(int id) { Get().CallList(Event::kDlgEnd, id); }
void DialogUI::OnBranchBegin(int id) { Get().CallList(Event::kBranchBegin, id); }
void DialogUI::OnBranchEnd(int id) { Get().CallList(Event::kBranchEnd, id); }
void DialogUI::OnItemBegin(int id) { Get().CallList(Event::kItemBegin, id); }
void DialogUI::OnItemEnd(int id) { Get().CallList(Event::kItemEnd, id); }
void DialogUI::OnExchangeBegin(int id) { Get().CallList(Event::kExchangeBegin, id); }
void DialogUI::OnExchangeEnd(int id) { Get().CallList(Event::kExchangeEnd, id); }

void DialogUINotifyNewChoice(int id) { DialogUI::OnNewChoice(id); }
void DialogUIAddTimedText(int id, const Ptr<DialogExchange>& exchange) { DialogUI::AddTimedText(id, exchange); }

void DialogUI::SetDlgTestCallback(const String& name) {
  DialogUI& ui = Get();
  // A held reference is released before a new one replaces it, so setting the callback again does
  // not keep the old function referenced.
  if (ui.mDlgTestCallbackRef) ScriptManager::ReleaseRef(ui.mDlgTestCallbackRef);
  ui.mDlgTestCallbackRef = ScriptManager::RefFunction(name);
}

// Only zeroes the value, so a later SetDlgTestCallback releases nothing that the old state held.
void DialogUI::ForgetDlgTestCallback() { Get().mDlgTestCallbackRef = 0; }
int DialogUI::GetDlgTestCallbackRef() { return Get().mDlgTestCallbackRef; }

void DialogUI::AddTimedText(int id, const Ptr<DialogExchange>& exchange) {
  Get().mTimedTexts.push_back(new TimedText(id, exchange));
}

TimedText* DialogUI::FindTimedText(int id) {
  for (TimedText* text : Get().mTimedTexts)
    if (text->GetDialogInstanceID() == id) return text;
  return nullptr;
}

void DialogUI::StopTimedTexts(int id) {
  for (TimedText* text : Get().mTimedTexts)
    if (text->GetDialogInstanceID() == id) text->Stop();
}

const std::vector<TimedText*>& DialogUI::GetTimedTexts() { return Get().mTimedTexts; }

void DialogUI::Reset() {
  std::vector<TimedText*>& texts = Get().mTimedTexts;
  while (!texts.empty()) {
    TimedText* first = texts.front();
    // Each text leaves the list before it is deleted, so the list never holds a freed pointer.
    texts.erase(texts.begin());
    delete first;
  }
}

void DialogUI::PeriodicCall() {
  // By index: a deleted text's successors move down, and the walk goes on
  // with the one now at that place.
  for (size_t i = 0; i < mTimedTexts.size();) {
    TimedText* text = mTimedTexts[i];
    if (!text->IsDone()) {
      ++i;
      continue;
    }
    mTimedTexts.erase(mTimedTexts.begin() + ptrdiff_t(i));
    delete text;
  }
}

DialogUI::~DialogUI() {
  // Exit time: shutdown has reset the texts and the script teardown has
  // forgotten the test reference; the state and the controllers may be
  // gone, so neither is touched here.
  mDlgTestCallbackRef = 0;
  mTimedTexts.clear();
  for (int i = kEventCount - 1; i >= 0; --i) mCallbacks[i].Clear();
}
