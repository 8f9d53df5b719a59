#pragma once
// Acting commands: the stage directions writers put between "{" and "}" in
// dialog line texts ("look at Ann", "stop acting", "pause 2", "very happy",
// "s 3"). A command is read word by word through a small fixed automaton
// whose states fill a context; consumers read the context's parameters.
// Main thread only: the automaton is process-wide and not re-entrant.
#include "core/DCArray.h"
#include "core/Map.h"
#include "core/String.h"

#include <cstdint>
#include <map>

struct MetaClassDescription;

// A deterministic finite automaton over words: a classifier maps each word
// to a category, and the current state's transition for that category
// names the next state.
template <class T>
class DFA {
public:
  using OnEnter = void (*)(const T& word, void* userData);
  using Classifier = void (*)(const T& word, T& category, void* userData);

  template <class U>
  struct State {
    std::map<U, U> mTransitions; // category -> next state name
    U mName;
    bool mbAccepting = false;
    OnEnter mpOnEnter = nullptr;
  };

  DFA() = default;
  // Not copied: the current state's record points into this automaton.
  DFA(const DFA&) = delete;
  DFA& operator=(const DFA&) = delete;

  // A state of that name is kept as it is.
  void AddState(const T& name, bool accepting, OnEnter onEnter) {
    if (mStates.find(name) != mStates.end()) return;
    State<T>& state = mStates[name];
    state.mName = name;
    state.mbAccepting = accepting;
    state.mpOnEnter = onEnter;
  }
  void AddTransition(const T& from, const T& category, const T& to) { mStates[from].mTransitions[category] = to; }
  // One step: false when the current state has no transition for the
  // word's category (categories compare exactly).
  bool Feed(const T& word) {
    // The state entered last is still current unless mCurrent was set
    // since: only then is it looked up by name.
    if (!mpCurrentState || !(mpCurrentState->mName == mCurrent)) {
      auto current = mStates.find(mCurrent);
      mpCurrentState = current == mStates.end() ? nullptr : &current->second;
      if (!mpCurrentState) return false;
    }
    T category;
    if (mpClassifier) mpClassifier(word, category, mpUserData);
    auto next = mpCurrentState->mTransitions.find(category);
    if (next == mpCurrentState->mTransitions.end()) return false;
    mCurrent = next->second;
    auto entered = mStates.find(mCurrent);
    mpCurrentState = entered == mStates.end() ? nullptr : &entered->second;
    mbAccepting = mpCurrentState && mpCurrentState->mbAccepting;
    if (mpCurrentState && mpCurrentState->mpOnEnter) mpCurrentState->mpOnEnter(word, mpUserData);
    return true;
  }

  std::map<T, State<T>> mStates;
  T mCurrent;
  T mStart;
  bool mbAccepting = false;
  void* mpUserData = nullptr;
  Classifier mpClassifier = nullptr;

private:
  // The record of the current state (states are never removed, so it
  // stays valid), checked against mCurrent by name.
  State<T>* mpCurrentState = nullptr;
};

class ActingCommandSequence {
public:
  // What one command says. The dialog code owns the last four members.
  class Context {
  public:
    static constexpr char kMetaTypeName[] = "class ActingCommandSequence::Context";
    // The members in order, without the dialog code's reference slot (a
    // pointer with meaning only in the running process).
    static void InitMetaClassDescription(MetaClassDescription& description);

    // Command kinds (mType).
    enum { eTypeCommand = 0, eTypeStop = 1, eTypePause = 2, eTypeSilent = 3, eTypeAlias = 4 };
    // What the command is about (mMode).
    enum { eModeActing = 0, eModeLooking = 1, eModeNone = 3 };

    Context() = default;
    Context(const String& command, const String& actor) { Parse(command, actor); }
    Context(const Context& other) = default;
    Context& operator=(const Context& other) = default;
    ~Context() { mpDialogRef = nullptr; }

    // Runs the automaton over the command's words with actor as the
    // speaker; the result is whether it ended in an accepting state. The
    // parameters, mode and type are not reset: parse into a fresh context.
    bool Parse(const String& command, const String& actor);

    // False when the key is absent; otherwise the number at the start of
    // the parameter's text (0 when it starts with none). Integers saturate
    // at their 32-bit range.
    bool GetFloatParam(const String& key, float& out) const;
    bool GetIntParam(const String& key, int32_t& out) const;
    bool GetUIntParam(const String& key, uint32_t& out) const;
    bool GetStringParam(const String& key, String& out) const;

    Map<String, String> mParams;
    String mActor;
    int32_t mMode = eModeNone;
    int32_t mType = eTypeCommand;
    bool mbValid = false;
    void* mpDialogRef = nullptr;
    int32_t mDialogInt = 0;
    float mDialogFloat = 0.0f;
    float mStartFraction = 0.0f;
  };

  static constexpr char kMetaTypeName[] = "class ActingCommandSequence";
  static void InitMetaClassDescription(MetaClassDescription& description);

  // The command automaton, built on first use.
  static DFA<String>& GetCommandDFA();

  DCArray<Context> mContexts;
};

// The decimal number at the start of text: sign, digits, fraction and
// exponent (no "inf", "nan" or hexadecimal); 0 when the text starts with no
// number.
float ScanActingFloat(const char* text);
// The base-10 integer at the start of text, saturated at the 32-bit range
// (the unsigned form reads a negative number as 0).
int32_t ScanActingInt(const char* text);
uint32_t ScanActingUInt(const char* text);

// True when a resource name built from command words, actor names, style
// keys or script arguments stays inside the game's folders (no absolute
// path, drive or ".." folder, no NUL); one that would leave them names
// nothing. A name inside them, with folder parts or dots of its own, is
// looked up as it stands.
bool IsActingResourceNameInside(const String& name);

// What one trimmed "{...}" section of a silent line's text says about the
// line's length, read as a command of the line's speaker. The two
// generations of line data stop their search on different commands, so
// each reads these facts by its own rule.
struct ActingLineLength {
  bool mbSilent = false;    // a silent command
  bool mbAccepted = false;  // the parser accepted the whole section
  bool mbHasParams = false; // the command carries parameters
  float mLineLength = 0.0f; // its "linelength"; 0 when it has none
};
ActingLineLength ParseActingLineLength(const String& section, const String& speaker);
