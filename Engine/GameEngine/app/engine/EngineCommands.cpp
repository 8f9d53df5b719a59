/*
 * Splits command lines into words, keeps a static list of named command builders and runs the
 * command a line names. RunEngineCommand tokenizes the line, turns slashes into backslashes and
 * finds the builder whose name matches the first word exactly. It creates a fresh command,
 * executes it with the remaining words, copies out its results and deletes it.
 * RegisterEngineCommands fills the list and DeleteEngineCommands frees it. RunGame stores the
 * command line on the engine and runs the game body either here or on a joined thread.
 */
#include "app/engine/EngineCommands.h"

#include "app/GameEngine.h"
#include "app/engine/Application.h"
#include "core/ConsoleHook.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

const char kWhitespace[] = " \t\n\r";

// Appends a word trimmed of whitespace; an empty result is dropped unless
// keepEmpty.
void AppendTrimmed(DCArray<String>& tokens, String word, bool keepEmpty) {
  word.TrimWhitespace();
  if (word.empty() && !keepEmpty) return;
  // Capacity grows by itself with a step of at least 4: 0 goes to 4, 4 to 8, 10 to 20.
  if (tokens.mSize == tokens.mCapacity) tokens.GrowTo(tokens.mCapacity + std::max<int32_t>(4, tokens.mCapacity));
  tokens.Append(word);
}

LinkedList<CommandBuilder, 0>& Builders() {
  static LinkedList<CommandBuilder, 0> builders;
  return builders;
}

CommandBuilder* FindBuilder(const String& name) {
  for (CommandBuilder* b = Builders().GetHead(); b; b = LinkedList<CommandBuilder, 0>::Next(b)) {
    const String builderName = b->GetName();
    // An exact, case-sensitive match of both length and bytes; with duplicate names the first
    // registered wins.
    if (builderName.size() == name.size() && std::memcmp(builderName.data(), name.data(), name.size()) == 0) return b;
  }
  return nullptr;
}

} // namespace

void TokenizeString(const String& source, DCArray<String>& tokens, const String* separators) {
  const String text = source; // a copy: the caller's text may be one of the tokens
  const char* seps = separators ? separators->c_str() : kWhitespace;
  const size_t sepCount = separators ? separators->size() : std::strlen(kWhitespace);
  // The nul character is never a separator, even when separators contains one.
  auto isSeparator = [&](char c) { return c != '\0' && std::memchr(seps, c, sepCount) != nullptr; };
  const size_t n = text.size();
  size_t p = 0;
  for (;;) {
    while (p < n && isSeparator(text[p])) ++p;
    if (p >= n) return;
    const char c = text[p];
    if (c == '"' || c == '\'') {
      // A quote runs to the next quote of the same kind; with none, the rest of the text, quote
      // included, becomes one trimmed token. "a 'b c" gives a, then 'b c.
      const size_t q = text.find(c, p + 1);
      if (q == String::npos) {
        AppendTrimmed(tokens, text.substr(p), false);
        return;
      }
      // Only a double-quoted word may give an empty token: "" adds one, while '' adds none.
      AppendTrimmed(tokens, text.substr(p + 1, q - p - 1), c == '"');
      p = q + 1;
      if (p > n) return;
      continue;
    }
    size_t q = p + 1;
    while (q < n && !isSeparator(text[q])) ++q;
    // The separator ending a word is skipped together with it.
    if (q < n) {
      AppendTrimmed(tokens, text.substr(p, q - p), false);
      p = q + 1;
      continue;
    }
    AppendTrimmed(tokens, text.substr(p), false);
    return;
  }
}

int RunGame(const char* commandLine) {
  if (GameEngine* engine = GameEngine::Get()) engine->mpCommandText = commandLine;
  // Without a command that asks for its own thread, the body runs on this thread; otherwise this
  // call blocks on join, so result is set before it is read.
  if (!CheckEngineCommand(commandLine)) return RunGameBody();
  int result = 0;
  std::thread([&result] { result = RunGameBody(); }).join();
  return result;
}

bool Cmd_GameEngineRun::Execute(DCArray<String>) {
  // Passes null, so the engine's stored command text is cleared before the body runs.
  RunGame(nullptr);
  return true;
}

bool Cmd_LoadScript::Execute(DCArray<String> arguments) {
  if (arguments.mSize < 1) return false; // nothing to load
  // The first argument becomes the boot script; any further arguments are ignored.
  ScriptManager::SetBootScript(arguments[0], false);
  RunGame(nullptr);
  return true;
}

bool Cmd_SetLanguageDatabase::Execute(DCArray<String> arguments) {
  if (arguments.mSize < 1) return false;
  // The name goes to the script function as a string value, so no text of
  // it can become script code.
  DCArray<String> call;
  call.Append(arguments[0]);
  ScriptManager::CallGlobalWithStrings("LanguageSetDatabase", call);
  return true;
}

void RegisterEngineCommands() {
  // Each builder is heap-allocated and owned by the list until DeleteEngineCommands; a second call
  // adds duplicates that FindBuilder never reaches.
  Builders().PushBack(new CommandBuilder_Typed<Cmd_GameEngineRun>("Run"));
  Builders().PushBack(new CommandBuilder_Typed<Cmd_LoadScript>("LoadScript"));
  Builders().PushBack(new CommandBuilder_Typed<Cmd_SetLanguageDatabase>("SetLanguageDatabase"));
}

void DeleteEngineCommands() {
  while (CommandBuilder* b = Builders().GetHead()) {
    // Each builder is unlinked before it is deleted, so the list never holds a freed node.
    Builders().Remove(b);
    delete b;
  }
}

int32_t GetEngineCommandCount() { return Builders().GetCount(); }

bool RunEngineCommand(const char* line, DCArray<String>& results) {
  // Cleared first, so results stay empty unless a found command runs.
  results.Clear();
  if (!line || !*line) return false;
  DCArray<String> words;
  TokenizeCommandLine(String(line), words);
  // Every slash in every word becomes a backslash, the command name included.
  for (int32_t i = 0; i < words.mSize; ++i)
    for (char& c : words[i])
      if (c == '/') c = '\\';
  // A line of only separators or an unknown command returns true with nothing run; only a null or
  // empty line returns false.
  if (words.mSize == 0) return true;
  CommandBuilder* builder = FindBuilder(words[0]);
  if (!builder) return true;
  DCArray<String> arguments;
  for (int32_t i = 1; i < words.mSize; ++i) arguments.Append(words[i]);
  GameEngineCommand* command = builder->Create();
  const bool ok = command->Execute(arguments);
  // The results are copied out before the command is deleted, and the command's own answer is
  // returned.
  results = command->mResults;
  delete command;
  return ok;
}

bool CheckEngineCommand(const char* line) {
  if (!line) return false;
  // Only the text before the first space counts, so a tab after the name stays part of it; "Run x"
  // looks up Run.
  const char* space = std::strchr(line, ' ');
  const String first = space ? String(line, space) : String(line);
  if (first.empty()) return false;
  CommandBuilder* builder = FindBuilder(first);
  if (!builder) return false;
  GameEngineCommand* command = builder->Create();
  // A throwaway command is created only to read its flag, then deleted.
  const bool own = command->mbOwnThread;
  delete command;
  return own;
}
