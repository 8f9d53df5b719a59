#pragma once
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/String.h"

// Appends the words of text to tokens (not cleared first). separators:
// the characters that split words, null for space, tab, line feed and
// carriage return. A word that starts with a double or single quote runs
// to the matching quote; words are trimmed of those four whitespace
// characters.
void TokenizeString(const String& text, DCArray<String>& tokens, const String* separators = nullptr);
// The same on a command line.
inline void TokenizeCommandLine(const String& text, DCArray<String>& words, const String* separators = nullptr) {
  TokenizeString(text, words, separators);
}

// A named action a command line could ask for.
class GameEngineCommand : public ListNode<GameEngineCommand, 0> {
public:
  virtual ~GameEngineCommand() = default;
  virtual bool Execute(DCArray<String> arguments) = 0;

  bool mbOwnThread = false; // the game body on a thread of its own; no command sets it
  DCArray<String> mResults;
};

class Cmd_GameEngineRun : public GameEngineCommand {
public:
  bool Execute(DCArray<String> arguments) override;
};
class Cmd_LoadScript : public GameEngineCommand {
public:
  bool Execute(DCArray<String> arguments) override;
};
class Cmd_SetLanguageDatabase : public GameEngineCommand {
public:
  bool Execute(DCArray<String> arguments) override;
};

class CommandBuilder : public ListNode<CommandBuilder, 0> {
public:
  explicit CommandBuilder(const String& name) : mName(name) {}
  virtual ~CommandBuilder() = default;
  virtual String GetName() { return mName; }
  virtual GameEngineCommand* Create() = 0;

protected:
  String mName;
};

template <class T>
class CommandBuilder_Typed final : public CommandBuilder {
public:
  explicit CommandBuilder_Typed(const String& name) : CommandBuilder(name) {}
  GameEngineCommand* Create() override { return new T; }
};

void RegisterEngineCommands();
void DeleteEngineCommands();
int32_t GetEngineCommandCount();
// Runs the command a line names; see the source for the rules.
bool RunEngineCommand(const char* line, DCArray<String>& results);
// Whether the command a line names wants the game body on its own thread.
bool CheckEngineCommand(const char* line);
// Runs the game body with a command line: on a thread of its own when its
// command asks for one, else on the calling thread.
int RunGame(const char* commandLine);
