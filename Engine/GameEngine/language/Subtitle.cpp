/*
 * Keeps every live Subtitle on a global list and in an id map, and turns each line's controller
 * contribution into calls to the scripts. Construction takes a fresh id and registers the
 * subtitle. DisplayLanguageResource or DisplayLanguageRes then attach a controller and lock the
 * line's handle. Each periodic Update compares the controller's contribution with the previous
 * frame's and fires the create/destroy and begin/end sequence callbacks when it crosses zero. Stop
 * runs from the controller's completion callback, from the destructor or from a new display; it
 * undoes the binding and fires any pending destroy and end callbacks. The set of active sequence
 * names is shared by all subtitles, so begin callbacks fire only while the set is empty and end
 * callbacks only when it empties.
 */
#include "language/Subtitle.h"

#include "animation/controller/PlaybackController.h"
#include "app/EngineKeys.h"
#include "core/ConsoleHook.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/TextMarkup.h"
#include "dialog/ids/DialogInstanceID.h"
#include "language/LanguageDB.h"
#include "language/LanguageHooks.h"
#include "meta/MetaBuilder.h"
#include "render/objects/RenderObjectText.h"
#include "resource/HandleObjectInfo.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <unordered_map>

namespace {

using CompletionCallback = Method1<Subtitle, PlaybackController>;

// The largest int32; ids run from 1 to this value and then wrap back to 1.
constexpr int32_t kLastID = 0x7FFFFFFF;

// Wraps past the top to 1, never to 0 or a negative: After(0x7FFFFFFF) is 1 and After(5) is 6.
int32_t After(int32_t id) { return id >= kLastID ? 1 : id + 1; }

// A muted controller counts as contributing nothing, so muting a line fires its destroy callbacks
// as if it had faded out.
float Contribution(const PlaybackController& controller) {
  return (controller.GetFlags() & PlaybackController::kMuted) ? 0.0f : controller.mEffectiveContribution;
}

// Each callback receives the address of the id together with the int32 meta description, so the
// scripts get the subtitle id as an integer.
void CallWithID(CallbackList& list, int32_t id) { list.CallAll(&id, GetMetaClassDescription<int32_t>()); }

// A null agent, or an agent without a node, gives null; the text object is looked up under the
// empty Symbol.
RenderObject_Text* TextObjectOf(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr;
}

// A handle's object when it is loaded or loads now.
template <class T>
T* ResolveHandle(const Handle<T>& handle) {
  // An empty handle gives null without asking the handle for its object.
  return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// Scripts name subtitles by id on every call; a walk of the list costs
// more than the rest of such a call once a scene shows a few dozen lines.
std::unordered_map<int32_t, Subtitle*>& ByID() {
  // The constructor and destructor keep this map in step with GetList, and FindByID reads only
  // this map.
  static std::unordered_map<int32_t, Subtitle*> sByID;
  return sByID;
}

} // namespace

LinkedList<Subtitle, 0>& Subtitle::GetList() {
  // A function-local static is built on first use, so a subtitle made during static initialisation
  // still finds the list.
  static LinkedList<Subtitle, 0> sList;
  return sList;
}

int32_t& Subtitle::NextIDCounter() {
  // Starts at 1; NextID never hands out 0 or a negative id, whatever the tests store here.
  static int32_t sNext = 1;
  return sNext;
}

Set<String>& Subtitle::GetActiveSequences() {
  static Set<String> sActive;
  return sActive;
}

CallbackList& Subtitle::BeginSequenceCallbacks() {
  static CallbackList sList;
  return sList;
}
CallbackList& Subtitle::EndSequenceCallbacks() {
  static CallbackList sList;
  return sList;
}
CallbackList& Subtitle::CreateCallbacks() {
  static CallbackList sList;
  return sList;
}
CallbackList& Subtitle::DestroyCallbacks() {
  static CallbackList sList;
  return sList;
}

void Subtitle::ClearCallbacks() {
  BeginSequenceCallbacks().Clear();
  EndSequenceCallbacks().Clear();
  CreateCallbacks().Clear();
  DestroyCallbacks().Clear();
}

int32_t Subtitle::NextID() {
  int32_t& counter = NextIDCounter();
  // A counter at 0 or below, which the tests may write, restarts at 1.
  int32_t candidate = counter < 1 ? 1 : counter;
  // At most every id once: a full id space is beyond any game, but the
  // walk must end.
  for (int32_t tries = 0; FindByID(candidate) && tries < kLastID; ++tries) candidate = After(candidate);
  // Example: the counter is 5, id 5 is live and 6 is free; the walk takes 6 and the counter
  // becomes 7, so the next call starts at 7.
  counter = After(candidate);
  return candidate;
}

Subtitle::Subtitle() {
  // The id is chosen before this subtitle enters the map, so the lookups in NextID only see other
  // subtitles.
  mSubtitleID = NextID();
  GetList().PushBack(this);
  ByID()[mSubtitleID] = this;
}

Subtitle::~Subtitle() {
  // Stop runs while the subtitle is still in the map, so the destroy and end-sequence steps can
  // still find it by id and test IsHidden.
  Stop();
  GetList().Remove(this);
  ByID().erase(mSubtitleID);
  // Releasing both handles through SetLocked drops the lock that each one took.
  SetLocked(mhLanguageResource, Handle<LanguageResource>());
  SetLocked(mhLanguageRes, Handle<LanguageRes>());
}

template <class T>
void Subtitle::SetLocked(Handle<T>& member, const Handle<T>& value) {
  // Unlocks the old handle before the assignment and locks the new one after it; assigning the
  // same handle unlocks and relocks it, leaving the count unchanged.
  if (HandleObjectInfo* old = member.GetHandleObjectInfo()) old->ModifyLockCount(-1);
  member = value;
  if (HandleObjectInfo* now = member.GetHandleObjectInfo()) now->ModifyLockCount(1);
}

void Subtitle::DisplayCommon(Ptr<PlaybackController> controller) {
  // A subtitle shows one line at a time: a new display first stops the previous one, which fires
  // its destroy and end callbacks.
  if (mpController) Stop();
  mpController = controller;
  if (!mpController) return;
  // The controller's completion calls Stop, and Stop removes this same callback by equality, so a
  // stopped subtitle is not called back by that controller.
  mpController->mCompletionCallbacks.PushBack(new CompletionCallback(this, &Subtitle::OnControllerCompleted));
  // The dialog instance is read from object data on the controller; without it mDlgInstanceID
  // stays -1.
  const auto* instance = mpController->GetObjData<DialogInstanceID>(Symbol(DialogInstanceObjDataName()), false);
  mDlgInstanceID = instance ? instance->mID : -1;
}

void Subtitle::DisplayLanguageResource(Ptr<PlaybackController> controller, const Handle<LanguageResource>& line) {
  DisplayCommon(controller);
  // Only one of the two handles is ever set; the other is cleared because IsHidden and
  // HasVisibleText try the first-generation handle before the second.
  SetLocked(mhLanguageResource, line);
  SetLocked(mhLanguageRes, Handle<LanguageRes>());
}

void Subtitle::DisplayLanguageRes(Ptr<PlaybackController> controller, const Handle<LanguageRes>& line) {
  DisplayCommon(controller);
  SetLocked(mhLanguageRes, line);
  SetLocked(mhLanguageResource, Handle<LanguageResource>());
}

void Subtitle::OnControllerCompleted(PlaybackController*) { Stop(); }

void Subtitle::Stop() {
  // The agent's text object is detached from the controller before the controller is dropped.
  BindDisplayAgent(nullptr);
  if (mpController) {
    mpController->mCompletionCallbacks.RemoveFirstEqual(CompletionCallback(this, &Subtitle::OnControllerCompleted));
    mpController = nullptr;
  }
  // Destroy fires only for a line that had come on, so a line stopped before its first
  // contributing frame sends no destroy.
  if (mLastContribution > 0.0f) {
    if (HasVisibleText()) CallDestroyCallbacks(mSubtitleID);
    mLastContribution = 0.0f;
  }
  // The end-sequence step runs even for a line that never came on, as long as its sequence name is
  // still active.
  if ((mSequenceFlags & kEndsSequence) && GetActiveSequences().count(mSequenceName)) EndSequence(mSubtitleID);
}

void Subtitle::StopAll() {
  for (Subtitle* s = GetList().GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s)) s->Stop();
}

void Subtitle::Update() {
  if (mpController) {
    const float c = Contribution(*mpController);
    const float p = mLastContribution;
    // Most frames of most lines cross no edge: one test, then the store.
    if ((p > 0.0f) != (c > 0.0f)) [[unlikely]] {
      if (p <= 0.0f && c > 0.0f) {
        // Begin comes before create, so a sequence's begin callback precedes the create callback
        // of its first line; going off, the order reverses to destroy, then end.
        if (mSequenceFlags & kBeginsSequence) BeginSequence(mSubtitleID);
        if (HasVisibleText()) CallCreateCallbacks(mSubtitleID);
      } else if (p > 0.0f && c <= 0.0f) {
        if (HasVisibleText()) CallDestroyCallbacks(mSubtitleID);
        if (mSequenceFlags & kEndsSequence) EndSequence(mSubtitleID);
      }
    }
    // Stored after the callbacks: one that stops this line meanwhile sees
    // the contribution of the frame before.
    mLastContribution = c;
  }
  if (mbAdvanceToEnd && mpController) [[unlikely]] {
    Ptr<PlaybackController> root = mpController->GetRoot();
    if (!root) root = mpController;
    // Moves the root so that this controller reaches its end: with length 10, this controller at 4
    // and the root at 20, the root is set to 26.
    root->SetTime(mpController->GetLength() - mpController->GetEffectiveTime() + root->GetEffectiveTime());
    root->SetFlag(PlaybackController::kTimeChanged);
    mbAdvanceToEnd = false;
  }
}

bool Subtitle::IsHidden() const {
  // Hidden when the flags ask to hide subtitles, or when the line is silent and the root
  // controller (or the controller itself, lacking a root) has no kShowSilentLines; with no
  // controller at all, a silent line is hidden.
  auto flagTests = [this](uint32_t flags) {
    bool hidden = flags & LanguageResource::eHideSubtitles;
    Ptr<PlaybackController> root = mpController ? mpController->GetRoot() : Ptr<PlaybackController>();
    if (mpController && !root) root = mpController;
    if (!root || !(root->GetFlags() & kShowSilentLines)) hidden = hidden || (flags & LanguageResource::eIsSilent);
    return hidden;
  };
  // Only first-generation lines consult branchInstanceShowsText, and only when the flags left them
  // shown; if the hook returns false, showText is ignored.
  if (LanguageResource* line = ResolveHandle(mhLanguageResource)) {
    bool hidden = flagTests(static_cast<uint32_t>(line->mFlags.mFlags));
    bool showText = true;
    if (!hidden)
      if (const auto& instance = GetLanguageHooks().branchInstanceShowsText;
          instance && instance(mDlgInstanceID, showText))
        hidden = !showText;
    return hidden;
  }
  if (LanguageRes* line = ResolveHandle(mhLanguageRes)) return flagTests(static_cast<uint32_t>(line->mFlags.mFlags));
  return false;
}

bool Subtitle::HasVisibleText() const {
  String text;
  if (LanguageResource* line = ResolveHandle(mhLanguageResource)) {
    text = line->mText;
  } else if (LanguageRes* line = ResolveHandle(mhLanguageRes)) {
    LanguageDB* db = nullptr;
    // The second-generation line is looked up by id, and its text is chosen with the LocalizeInfo
    // of the database that answered.
    LanguageRes* found = LanguageDB::FindLanguageResGlobal(line->mID, &db, true);
    if (!found || !db) return false;
    text = found->GetText(db->GetLocalizeInfo(), false);
  } else {
    return false;
  }
  // A line whose text is empty after StripBracketedText counts as having none, so it fires no
  // create or destroy callbacks.
  StripBracketedText(text);
  return !text.empty();
}

Subtitle* Subtitle::FindByID(int32_t id) {
  const auto found = ByID().find(id);
  return found == ByID().end() ? nullptr : found->second;
}

Subtitle* Subtitle::FindActiveByDlgInstance(int32_t id) {
  for (Subtitle* s = GetList().GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s))
    if (s->mDlgInstanceID == id && s->mpController && Contribution(*s->mpController) > 0.0f) return s;
  return nullptr;
}

void Subtitle::AdvanceShortestActive() {
  Subtitle* shortest = nullptr;
  float least = 0.0f;
  for (Subtitle* s = GetList().GetHead(); s; s = LinkedList<Subtitle, 0>::Next(s)) {
    if (!s->mpController || Contribution(*s->mpController) <= 0.0f) continue;
    const float remaining = s->mpController->GetLength() - s->mpController->GetEffectiveTime();
    // On a tie the subtitle earlier in list order is kept.
    if (!shortest || remaining < least) {
      shortest = s;
      least = remaining;
    }
  }
  // The jump itself waits for the chosen subtitle's next Update.
  if (shortest) shortest->AdvanceToEnd();
}

void Subtitle::CallCreateCallbacks(int32_t id) {
  // An id that names no subtitle is not treated as hidden, so the callbacks still fire with it.
  if (Subtitle* s = FindByID(id); s && s->IsHidden()) return;
  CallWithID(CreateCallbacks(), id);
}

void Subtitle::CallDestroyCallbacks(int32_t id) {
  if (Subtitle* s = FindByID(id); s && s->IsHidden()) return;
  CallWithID(DestroyCallbacks(), id);
}

void Subtitle::BeginSequence(int32_t id) {
  Subtitle* s = FindByID(id);
  const bool hidden = s && s->IsHidden();
  Set<String>& active = GetActiveSequences();
  // notify is decided before the insert: only the first sequence to become active calls the
  // scripts, with this subtitle's id.
  const bool notify = BeginSequenceCallbacks().GetCount() > 0 && !hidden && active.empty();
  if (s && !hidden && !active.count(s->mSequenceName)) active.insert(s->mSequenceName);
  if (notify) CallWithID(BeginSequenceCallbacks(), id);
}

void Subtitle::EndSequence(int32_t id) {
  Subtitle* s = FindByID(id);
  const bool hidden = s && s->IsHidden();
  Set<String>& active = GetActiveSequences();
  if (!s || hidden || !active.count(s->mSequenceName)) return;
  active.erase(s->mSequenceName);
  // Ending one of several overlapping sequences is silent; only the last one to end calls the
  // scripts.
  if (active.empty()) CallWithID(EndSequenceCallbacks(), id);
}

void Subtitle::ResetSequences() {
  Set<String>& active = GetActiveSequences();
  if (!active.empty())
    ConsoleHookPrint(0, nullptr, "Warning, subtitle sequence description is active at time of reset\n");
  active.clear();
}

void Subtitle::BindDisplayAgent(Agent* agent) {
  // Binding the same agent again does nothing, so its text object is not detached and reattached.
  if (agent == mpDisplayAgent) return;
  if (mpDisplayAgent)
    if (RenderObject_Text* text = TextObjectOf(mpDisplayAgent)) text->SetPlaybackController(nullptr);
  mpDisplayAgent = agent;
  if (!agent) return;
  // A controller without a scene takes the agent's scene before the text object is pointed at it.
  if (mpController && !mpController->GetScene() && agent->GetScene()) mpController->SetScene(agent->GetScene());
  if (RenderObject_Text* text = TextObjectOf(agent)) text->SetPlaybackController(mpController.Get());
}

void Subtitle::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[3]{};
  // Made whole (id and list places) and destroyed through the destructor;
  // never copied.
  static constexpr MetaClassFunctionTable kFunctions = [] {
    MetaClassFunctionTable t{};
    t.New = [] { return static_cast<void*>(new Subtitle); };
    t.Delete = [](void* p) { delete static_cast<Subtitle*>(p); };
    t.Construct = [](void* p) { new (p) Subtitle; };
    t.Destroy = [](void* p) { static_cast<Subtitle*>(p)->~Subtitle(); };
    return t;
  }();
  d.mpFunctions = &kFunctions;
  // Three members are described: the controller pointer as a Ptr<PtrBase>, and the two line
  // handles through META_MEMBER.
  SetMetaMembers(
      d, sMembers,
      {MetaMemberRow{"mpController", int32_t(offsetof(Subtitle, mpController)), GetMetaClassDescription<Ptr<PtrBase>>},
       META_MEMBER(Subtitle, mhLanguageResource), META_MEMBER(Subtitle, mhLanguageRes)});
}
