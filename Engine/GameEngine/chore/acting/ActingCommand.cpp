/*
 * Parses an acting command, such as an actor name followed by "look at" and a target, into a
 * Context. The text is split into words, and each word gets a category from ClassifyCommandWord. A
 * single shared automaton consumes the categories; its state entry actions write the mode, type,
 * actor and parameters into the Context passed as user data. The Context is valid when the
 * automaton ends in an accepting state. Parameters are stored as text and read back through
 * scanners that clamp instead of overflowing. Palette-class words are checked against the current
 * actor's style guide.
 */
#include "chore/acting/ActingCommand.h"

#include "chore/ActorAgentMapper.h"
#include "chore/acting/StyleGuide.h"
#include "chore/acting/StyleGuideRef.h"
#include "meta/ContainerMeta.h"
#include "meta/MetaBuilder.h"
#include "resource/io/DiskPath.h"
#include "scene/agent/Agent.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace {

// The automaton's names, made once (its states, categories and keys).
struct ActingCommandNames {
  // The automaton's state names.
  const String kStart = "START", kActor = "ACTOR", kLook = "LOOK", kAct = "ACT", kStop = "STOP", kPause = "PAUSE",
               kSilent = "SILENT", kStopLook = "STOPLOOK", kStopAct = "STOPACT", kLookPreposition = "LOOKPREPOSITION",
               kNatLangModState = "NATLANGMOD", kPalClassState = "PALCLASS", kLookTarget = "LOOKTARGET",
               kModPalClass = "MODPALCLASS", kPauseTime = "PAUSETIME", kImmediately = "IMMEDIATELY",
               kLineLength = "LINELENGTH", kAlias = "ALIAS", kAliasID = "ALIASID";
  // The word categories used by the transitions.
  const String kCatActor = "actor", kCatAgent = "agent", kCatLook = "look", kCatAct = "act", kCatStop = "stop",
               kCatSilent = "silent", kCatNatLangMod = "natlangmod", kCatPreposition = "preposition",
               kCatFloat = "float", kCatPalClass = "palclass", kCatCam = "cam", kCatPause = "pause",
               kCatImmediately = "immediately", kCatAlias = "alias";
  // The parameter keys written into Context::mParams.
  const String kKeyNatLangMod = "natlangmod", kKeyPalClass = "palclass", kKeyLookTarget = "looktarget",
               kKeyPauseTime = "pausetime", kKeyLineLength = "linelength", kKeyAliasID = "aliasid";
  // The keywords, made once: every word of every command is compared with
  // them.
  const String kWordLook = "look", kWordLooking = "looking", kWordAct = "act", kWordActing = "acting",
               kWordStop = "stop", kWordSilent = "s", kWordSlightly = "slightly", kWordVery = "very", kWordAt = "at",
               kWordTowards = "towards", kWordIn = "in", kWordOn = "on";
};

const ActingCommandNames& CommandNames() {
  static const ActingCommandNames sNames;
  return sNames;
}

ActingCommandSequence::Context& ContextOf(void* userData) {
  return *static_cast<ActingCommandSequence::Context*>(userData);
}

// Comparison ignores case.
bool IsOneOf(const String& word, std::initializer_list<const String*> keywords) {
  for (const String* keyword : keywords)
    if (word.EqualsNoCase(*keyword)) return true;
  return false;
}

// The guide named base + ".style", through the override map; null when
// that name would leave the game's folders or the guide does not load.
StyleGuide* OpenCommandGuide(const String& base) {
  const String name = base + ".style";
  // The name is checked before any load, so a name that leaves the game's folders never reaches
  // the handle.
  if (!IsActingResourceNameInside(name)) return nullptr;
  Handle<StyleGuide> guide(name);
  // An override mapped for this guide replaces it.
  const Handle<StyleGuide> replaced = StyleGuideMapper::GetOverride(guide);
  if (!replaced.IsEmpty()) guide = replaced;
  return guide.GetObject();
}

bool IsCommandPaletteClass(const String& word, const String& actor) {
  // A dashed word names another guide. With actor "HERO", "happy-wave" looks for class "wave" in
  // "HERO-happy.style"; "wave" alone looks in "HERO.style".
  const size_t dash = word.find('-');
  String base = actor, name = word;
  if (dash != String::npos) {
    base = actor + "-" + word.substr(0, dash);
    name = word.substr(dash + 1);
  }
  StyleGuide* guide = OpenCommandGuide(base);
  return guide && guide->FindPaletteClass(name);
}

void ClassifyCommandWord(const String& word, String& category, void* userData) {
  const ActingCommandNames& n = CommandNames();
  const ActingCommandSequence::Context& context = ContextOf(userData);
  // The first matching test wins. Actor names beat agent names, keywords come before numbers, and
  // palette classes are tried last and only once an actor is known. Any other word becomes its own
  // category, so the pause, immediately, alias and cam rows only fire for words spelled exactly as
  // those categories. Numbers include any word that scans nonzero ("1abc" counts), but the only
  // zero spellings accepted are "0", ".0" and "0.0".
  if (ActorAgentMapper::IsActor(word)) category = n.kCatActor;
  else if (Agent::FindAgent(Symbol(word))) category = n.kCatAgent;
  else if (IsOneOf(word, {&n.kWordLook, &n.kWordLooking})) category = n.kCatLook;
  else if (IsOneOf(word, {&n.kWordAct, &n.kWordActing})) category = n.kCatAct;
  else if (IsOneOf(word, {&n.kWordStop})) category = n.kCatStop;
  else if (IsOneOf(word, {&n.kWordSilent})) category = n.kCatSilent;
  else if (IsOneOf(word, {&n.kWordSlightly, &n.kWordVery})) category = n.kCatNatLangMod;
  else if (IsOneOf(word, {&n.kWordAt, &n.kWordTowards, &n.kWordIn, &n.kWordOn})) category = n.kCatPreposition;
  else if (std::fabs(ScanActingFloat(word.c_str())) > 1e-6f || word == "0" || word == ".0" || word == "0.0")
    category = n.kCatFloat;
  else if (!context.mActor.empty() && IsCommandPaletteClass(word, context.mActor)) category = n.kCatPalClass;
  else category = word;
}

void EnterActor(const String& word, void* userData) {
  String upper = word;
  ContextOf(userData).mActor = upper.ToUpper();
}
void EnterLook(const String&, void* userData) {
  ContextOf(userData).mMode = ActingCommandSequence::Context::eModeLooking;
}
void EnterAct(const String&, void* userData) {
  ContextOf(userData).mMode = ActingCommandSequence::Context::eModeActing;
}
void EnterStop(const String&, void* userData) { ContextOf(userData).mType = ActingCommandSequence::Context::eTypeStop; }
void EnterPause(const String&, void* userData) {
  ContextOf(userData).mType = ActingCommandSequence::Context::eTypePause;
}
void EnterSilent(const String&, void* userData) {
  ContextOf(userData).mType = ActingCommandSequence::Context::eTypeSilent;
}
void EnterNatLangMod(const String& word, void* userData) {
  String lower = word;
  ContextOf(userData).mParams[CommandNames().kKeyNatLangMod] = lower.ToLower();
}
void EnterPalClass(const String& word, void* userData) {
  ActingCommandSequence::Context& context = ContextOf(userData);
  // Naming a palette class puts the context into acting mode.
  context.mMode = ActingCommandSequence::Context::eModeActing;
  StyleGuide* guide = OpenCommandGuide(context.mActor);
  ActingPaletteClass* found = guide ? guide->FindPaletteClass(word) : nullptr;
  // The guide's spelling of the class is stored when the actor's own guide has it; otherwise the
  // word is stored as typed.
  context.mParams[CommandNames().kKeyPalClass] = found ? found->mName : word;
}
void EnterLookTarget(const String& word, void* userData) {
  String target = word;
  if (ActorAgentMapper::IsActor(word)) target.ToUpper();
  ContextOf(userData).mParams[CommandNames().kKeyLookTarget] = target;
}
void EnterPauseTime(const String& word, void* userData) {
  ContextOf(userData).mParams[CommandNames().kKeyPauseTime] = word;
}
void EnterImmediately(const String&, void* userData) {
  ActingCommandSequence::Context& context = ContextOf(userData);
  context.mType = ActingCommandSequence::Context::eTypePause;
  // "Immediately" is a pause with time "0".
  context.mParams[CommandNames().kKeyPauseTime] = "0";
}
void EnterLineLength(const String& word, void* userData) {
  ContextOf(userData).mParams[CommandNames().kKeyLineLength] = word;
}
void EnterAlias(const String&, void* userData) {
  ContextOf(userData).mType = ActingCommandSequence::Context::eTypeAlias;
}
void EnterAliasID(const String& word, void* userData) {
  ContextOf(userData).mParams[CommandNames().kKeyAliasID] = word;
}

// States are added with their accepting flag and entry action, then the transitions from the
// table.
void BuildCommandDFA(DFA<String>& dfa) {
  const ActingCommandNames& n = CommandNames();
  dfa.mStart = n.kStart;
  dfa.mpClassifier = &ClassifyCommandWord;
  dfa.AddState(n.kStart, false, nullptr);
  dfa.AddState(n.kActor, false, &EnterActor);
  dfa.AddState(n.kLook, false, &EnterLook);
  dfa.AddState(n.kAct, false, &EnterAct);
  dfa.AddState(n.kStop, true, &EnterStop);
  dfa.AddState(n.kPause, true, &EnterPause);
  dfa.AddState(n.kSilent, true, &EnterSilent);
  // The StopLook and StopAct states reuse the look and act actions. Because the Stop type was set
  // on entering STOP, "stop look" yields the stop type in looking mode.
  dfa.AddState(n.kStopLook, true, &EnterLook);
  dfa.AddState(n.kStopAct, true, &EnterAct);
  dfa.AddState(n.kLookPreposition, false, nullptr);
  dfa.AddState(n.kNatLangModState, false, &EnterNatLangMod);
  dfa.AddState(n.kPalClassState, true, &EnterPalClass);
  dfa.AddState(n.kLookTarget, true, &EnterLookTarget);
  // Reached after a modifier word, so the context keeps the modifier parameter and also gets the
  // palette class.
  dfa.AddState(n.kModPalClass, true, &EnterPalClass);
  dfa.AddState(n.kPauseTime, true, &EnterPauseTime);
  dfa.AddState(n.kImmediately, true, &EnterImmediately);
  dfa.AddState(n.kLineLength, true, &EnterLineLength);
  dfa.AddState(n.kAlias, false, &EnterAlias);
  dfa.AddState(n.kAliasID, true, &EnterAliasID);
  const struct {
    const String& from;
    const String& category;
    const String& to;
  } rows[] = {
      {n.kStart, n.kCatActor, n.kActor},
      {n.kStart, n.kCatLook, n.kLook},
      {n.kStart, n.kCatAct, n.kAct},
      {n.kStart, n.kCatPalClass, n.kPalClassState},
      {n.kStart, n.kCatStop, n.kStop},
      {n.kStart, n.kCatNatLangMod, n.kNatLangModState},
      {n.kStart, n.kCatPause, n.kPause},
      {n.kStart, n.kCatImmediately, n.kImmediately},
      {n.kStart, n.kCatSilent, n.kSilent},
      {n.kStart, n.kCatAlias, n.kAlias},
      {n.kPause, n.kCatFloat, n.kPauseTime},
      {n.kSilent, n.kCatFloat, n.kLineLength},
      {n.kActor, n.kCatLook, n.kLook},
      {n.kActor, n.kCatAct, n.kAct},
      {n.kActor, n.kCatPalClass, n.kPalClassState},
      {n.kActor, n.kCatStop, n.kStop},
      {n.kActor, n.kCatNatLangMod, n.kNatLangModState},
      {n.kLook, n.kCatPreposition, n.kLookPreposition},
      {n.kLook, n.kCatAgent, n.kLookTarget},
      {n.kLook, n.kCatActor, n.kLookTarget},
      {n.kLook, n.kCatCam, n.kLookTarget},
      {n.kAct, n.kCatNatLangMod, n.kNatLangModState},
      {n.kAct, n.kCatPalClass, n.kPalClassState},
      {n.kStop, n.kCatLook, n.kStopLook},
      {n.kStop, n.kCatAct, n.kStopAct},
      {n.kStop, n.kCatPalClass, n.kPalClassState},
      {n.kStop, n.kCatNatLangMod, n.kNatLangModState},
      {n.kStopLook, n.kCatPreposition, n.kLookPreposition},
      {n.kStopLook, n.kCatAgent, n.kLookTarget},
      {n.kStopLook, n.kCatActor, n.kLookTarget},
      {n.kStopLook, n.kCatCam, n.kLookTarget},
      {n.kStopAct, n.kCatNatLangMod, n.kNatLangModState},
      {n.kStopAct, n.kCatPalClass, n.kPalClassState},
      {n.kLookPreposition, n.kCatAgent, n.kLookTarget},
      {n.kLookPreposition, n.kCatActor, n.kLookTarget},
      {n.kLookPreposition, n.kCatCam, n.kLookTarget},
      {n.kNatLangModState, n.kCatPalClass, n.kModPalClass},
      {n.kAlias, n.kCatFloat, n.kAliasID},
  };
  // Categories not listed for a state give no transition from it.
  for (const auto& row : rows) dfa.AddTransition(row.from, row.category, row.to);
}

// The words of a command: split at every comma and blank, no empty words.
// The whole text is split, however long.
void SplitCommandWords(const String& command, DCArray<String>& words) {
  const char* text = command.c_str();
  const size_t size = command.size();
  size_t start = 0;
  // Running up to i == size ends the last word without a trailing separator.
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != ',' && text[i] != ' ') continue;
    // Runs of separators give no words. Example: "a,, b" gives "a" and "b".
    if (i > start) words.Append(String(text + start, i - start));
    start = i + 1;
  }
}

bool IsActingDigit(char c) { return c >= '0' && c <= '9'; }

// The sign and digits of a base-10 integer at the start of text as a
// magnitude that stops growing past limit.
bool ScanActingMagnitude(const char* text, bool& negative, uint64_t& magnitude, uint64_t limit) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!IsActingDigit(*p)) return false;
  magnitude = 0;
  for (; IsActingDigit(*p); ++p) {
    magnitude = magnitude * 10 + uint64_t(*p - '0');
    // Pinning the magnitude at limit + 1 keeps the next multiply by 10 far inside 64 bits, and
    // still tells callers the value went past the limit.
    if (magnitude > limit) magnitude = limit + 1;
  }
  return true;
}

} // namespace

// Reads only a leading number and ignores any text after it. Text with no digits, such as "." or
// "-", gives 0.
float ScanActingFloat(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Digits are gathered as a decimal mantissa (the first 19 significant
  // ones) with a power of ten, then turned into a double once.
  uint64_t mantissa = 0;
  int digits = 0, exponent = 0;
  bool any = false;
  for (; IsActingDigit(*p); ++p, any = true) {
    // Leading zeros add nothing to the digit count, because the mantissa stays 0. Example: "0.05"
    // gives mantissa 5, digits 1, exponent -2, which is 0.05.
    if (digits < 19) {
      mantissa = mantissa * 10 + uint64_t(*p - '0');
      if (mantissa) ++digits;
    } else {
      // Integer digits past the 19th are not stored, but each one still raises the power of ten.
      ++exponent;
    }
  }
  if (*p == '.') {
    for (++p; IsActingDigit(*p); ++p, any = true) {
      if (digits < 19) {
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        if (mantissa) ++digits;
        // Fraction digits past the 19th are dropped.
        --exponent;
      }
    }
  }
  if (!any) return 0.0f;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    if (IsActingDigit(*q)) {
      int value = 0;
      for (; IsActingDigit(*q); ++q)
        if (value < 100000) value = value * 10 + (*q - '0');
      exponent += negativeExponent ? -value : value;
    }
  }
  double result = double(mantissa);
  if (mantissa != 0) {
    // Beyond ±400, any nonzero mantissa is past double range, so infinity or 0 is set directly.
    if (exponent > 400) result = std::numeric_limits<double>::infinity();
    else if (exponent < -400) result = 0.0;
    // Powers of ten up to 1e22 are exact, so dividing keeps small
    // fractions correctly rounded.
    else if (exponent < 0 && exponent >= -22) result /= std::pow(10.0, double(-exponent));
    else result *= std::pow(10.0, double(exponent));
  }
  // The final float conversion may still round to infinity or 0. Example: "1.5e2" gives mantissa
  // 15 and exponent 1, which is 150.
  const float single = float(result);
  return negative ? -single : single;
}

int32_t ScanActingInt(const char* text) {
  bool negative = false;
  uint64_t magnitude = 0;
  // The limit is 2^31, so "-2147483648" gives exactly the int32 minimum.
  constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int32_t>::max()) + 1;
  if (!ScanActingMagnitude(text, negative, magnitude, kLimit)) return 0;
  // "-3000000000" gives the minimum and "2147483648" gives the maximum.
  if (negative) return magnitude >= kLimit ? std::numeric_limits<int32_t>::min() : -int32_t(magnitude);
  return magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : int32_t(magnitude);
}

uint32_t ScanActingUInt(const char* text) {
  bool negative = false;
  uint64_t magnitude = 0;
  constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
  if (!ScanActingMagnitude(text, negative, magnitude, kLimit)) return 0;
  // Any negative input, "-0" included, gives 0.
  if (negative) return 0;
  return magnitude > kLimit ? std::numeric_limits<uint32_t>::max() : uint32_t(magnitude);
}

bool IsActingResourceNameInside(const String& name) { return StaysInFolder(name); }

DFA<String>& ActingCommandSequence::GetCommandDFA() {
  // Built on the first call and then shared by every Parse.
  static DFA<String>* const sDFA = [] {
    auto* dfa = new DFA<String>;
    BuildCommandDFA(*dfa);
    return dfa;
  }();
  return *sDFA;
}

bool ActingCommandSequence::Context::Parse(const String& command, const String& actor) {
  mActor = actor;
  DFA<String>& dfa = GetCommandDFA();
  // The shared automaton is reset for each parse: this context becomes the target of the entry
  // actions, and the state returns to the start.
  dfa.mpUserData = this;
  dfa.mCurrent = dfa.mStart;
  auto start = dfa.mStates.find(dfa.mStart);
  // The accepting flag must match the start state, because a command with no words never moves the
  // automaton.
  dfa.mbAccepting = start != dfa.mStates.end() && start->second.mbAccepting;
  DCArray<String> words;
  SplitCommandWords(command, words);
  // A word that fits nowhere waits and is tried again joined with each
  // following word, so names of several words are found.
  DCArray<String> pending;
  // Example: with an agent named "Big Bob", the words "look", "at", "Big", "Bob" proceed as
  // follows. "Big" fails and waits in pending. "Bob" fails alone, so pending becomes "Big Bob",
  // which is fed and moves the automaton.
  for (const String& word : words) {
    if (dfa.Feed(word)) {
      pending.Clear();
      continue;
    }
    bool moved = false;
    for (int32_t i = 0; i < pending.mSize && !moved; ++i) {
      // The word is appended in place, so a pending entry keeps growing even when the joined text
      // also fails.
      pending[i].append(1, ' ').append(word);
      moved = dfa.Feed(pending[i]);
    }
    if (moved) pending.Clear();
    else pending.Append(word);
  }
  dfa.mpUserData = nullptr;
  // Leftover pending words do not affect validity; only the state after the last accepted word
  // counts.
  mbValid = dfa.mbAccepting;
  return mbValid;
}

void ActingCommandSequence::Context::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[8]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(Context, mParams), META_MEMBER(Context, mActor), META_MEMBER(Context, mMode),
                  META_MEMBER(Context, mType), META_MEMBER(Context, mbValid), META_MEMBER(Context, mDialogInt),
                  META_MEMBER(Context, mDialogFloat), META_MEMBER(Context, mStartFraction)});
}

void ActingCommandSequence::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers, {META_MEMBER(ActingCommandSequence, mContexts)});
}

bool ActingCommandSequence::Context::GetStringParam(const String& key, String& out) const {
  auto found = mParams.find(key);
  if (found == mParams.end()) return false;
  out = found->second;
  return true;
}

bool ActingCommandSequence::Context::GetFloatParam(const String& key, float& out) const {
  auto found = mParams.find(key);
  if (found == mParams.end()) return false;
  // The value is stored as text and scanned on each read. Text that is not a number gives 0 while
  // still returning true.
  out = ScanActingFloat(found->second.c_str());
  return true;
}

bool ActingCommandSequence::Context::GetIntParam(const String& key, int32_t& out) const {
  auto found = mParams.find(key);
  if (found == mParams.end()) return false;
  out = ScanActingInt(found->second.c_str());
  return true;
}

bool ActingCommandSequence::Context::GetUIntParam(const String& key, uint32_t& out) const {
  auto found = mParams.find(key);
  if (found == mParams.end()) return false;
  out = ScanActingUInt(found->second.c_str());
  return true;
}

ActingLineLength ParseActingLineLength(const String& section, const String& speaker) {
  const ActingCommandSequence::Context context(section, speaker);
  ActingLineLength answer;
  answer.mbSilent = context.mType == ActingCommandSequence::Context::eTypeSilent;
  answer.mbAccepted = context.mbValid;
  answer.mbHasParams = !context.mParams.empty();
  // mLineLength keeps its default when the command has no line-length parameter.
  context.GetFloatParam(CommandNames().kKeyLineLength, answer.mLineLength);
  return answer;
}
