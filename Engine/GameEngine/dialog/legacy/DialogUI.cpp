#include "dialog/legacy/DialogUI.h"

#include "dialog/legacy/TimedText.h"
#include "meta/MetaTypes.h"

DialogUI& DialogUI::Get() {
  static DialogUI sDialogUI;
  return sDialogUI;
}

void DialogUI::Initialize() { Get(); }

CallbackList& DialogUI::Callbacks(Event event) { return Get().mCallbacks[int(event)]; }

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

void DialogUI::ForgetDlgTestCallback() { Get().mDlgTestCallbackRef = 0; }
int DialogUI::GetDlgTestCallbackRef() { return Get().mDlgTestCallbackRef; }

const std::vector<TimedText*>& DialogUI::GetTimedTexts() { return Get().mTimedTexts; }

TimedText* DialogUI::FindTimedText(int) { return nullptr; }

// Filled in with the timed texts.
void DialogUI::Reset() {}
void DialogUI::SetDlgTestCallback(const String&) {}
void DialogUI::AddTimedText(int, const Ptr<DialogExchange>&) {}
void DialogUI::StopTimedTexts(int) {}
void DialogUI::PeriodicCall() {}

DialogUI::~DialogUI() {
  mTimedTexts.clear();
  for (int i = kEventCount - 1; i >= 0; --i) mCallbacks[i].Clear();
}

uint8_t* TimedText::GetOptions() {
  static uint8_t sOptions = 0;
  return &sOptions;
}
