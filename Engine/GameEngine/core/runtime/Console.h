#pragma once
#include "core/List.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/runtime/Callbacks.h"

#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

// A ring of text lines in one fixed block: lines are records laid one after
// another (each on an 8-byte boundary); when writing reaches the end of the
// block it continues at the start, dropping the oldest lines it grows over,
// so the block always holds the newest lines. Nothing is allocated per line.
class TextBuffer {
public:
  struct Line {
    static constexpr char kMetaTypeName[] = "Line";
    static void InitMetaClassDescription(MetaClassDescription& description);
    static MetaClassDescription* GetMetaClassDescription();

    // The text, NUL-terminated; it starts in the record's last word and runs
    // on past the record.
    const char* GetText() const { return reinterpret_cast<const char*>(this) + offsetof(Line, mText); }

    int32_t mLength;       // characters + 1
    uint32_t mFlags;       // kLineAbandoned
    const char* mpChannel; // stamped when the line ends
    int32_t mLevel;        // stamped when the line ends
    Line* mpNext;          // of the line being written: the oldest line still held after it
    char mText[8];
  };

  // A line whose text moved to the start of the block.
  static constexpr uint32_t kLineAbandoned = 0x1000;
  static constexpr size_t kHeaderSize = offsetof(Line, mText);
  static constexpr size_t kRecordSize = sizeof(Line);

  TextBuffer() = default;
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // A zero-filled block of size bytes (at least one record) holding one
  // empty line.
  void Init(size_t size);
  // Forgets every line: one empty line at the start of the block.
  void Reset();

  // A line feed starts a new line; any other character extends the current
  // one. A line that reaches the end of the block moves to its start; a
  // line that fills the whole block takes no further characters until its
  // line feed.
  void AddChar(char c);
  // Characters other than line feeds; returns how many the line took.
  size_t AddText(const char* text, size_t n);
  void NewLine();

  Line* GetCurrentLine() const { return mpCurrent; }

  // Every line held, oldest first, the current (unfinished) line last.
  template <class F>
  void VisitLines(F&& visit) const {
    if (!mpCurrent) return;
    for (const Line* line = mpCurrent->mpNext; line; line = Successor(line))
      if (!(line->mFlags & kLineAbandoned)) visit(*line);
    for (const Line* line = reinterpret_cast<const Line*>(mpStart); line && line != mpCurrent; line = Successor(line))
      if (!(line->mFlags & kLineAbandoned)) visit(*line);
    visit(*mpCurrent);
  }

  char* mpStart = nullptr;
  char* mpEnd = nullptr;
  size_t mSize = 0;
  Line* mpCurrent = nullptr;

private:
  // The record after line in the block, or null when none fits after it.
  Line* Successor(const Line* line) const;
  // The first line of the chain from candidate whose record starts at or
  // after at + one record.
  Line* SkipOverlapped(Line* candidate, const char* at) const;
  Line* StartLine(char* at, Line* older, uint32_t flags);
  void MoveCurrentLineToStart();
};

// The engine's log. Callers set a level (0 most messages, 1 failures, 2
// information, 3 lesser warnings, 4 and 5 traces) and a channel (or none)
// before a message, then write it in pieces; each line takes the level and
// channel in force at its line feed. A finished line is echoed to the
// debugger output when its level is at most the echo threshold, and goes to
// every listener. Only the main thread writes: elsewhere the print calls do
// nothing.
class ConsoleBase : public std::ostream {
public:
  static constexpr size_t kTextBufferSize = 2048;
  static constexpr size_t kPutAreaSize = 3712;
  using Listener = Function1<TextBuffer::Line>;

  ConsoleBase();
  ~ConsoleBase() override;
  ConsoleBase(const ConsoleBase&) = delete;
  ConsoleBase& operator=(const ConsoleBase&) = delete;

  // Through the stream, when output is enabled and on the main thread.
  ConsoleBase& PrintText(const char* text);
  ConsoleBase& PrintString(const String& text);
  ConsoleBase& PrintStdString(const std::string& text);
  ConsoleBase& PrintFloat(float value);
  ConsoleBase& PrintInt(int64_t value);
  ConsoleBase& PrintNumber(uint64_t value);

  // Formatted whole and put straight into the text buffer. Main thread
  // only.
  void VPrintf(const char* format, va_list args);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Straight into the text buffer; a line feed ends the line. Main thread
  // only.
  void PutChar(char c);
  void PutText(const char* text);

  // At each line feed: stamps the current line, echoes it, tells the
  // listeners.
  void EndLine();

  // The console owns its listeners and deletes them when destroyed;
  // RemoveListener hands one back to the caller.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

  void Clear() {
    mTextBuffer.Reset();
    mLineOverflow.clear();
  }

  void SetLevel(int32_t level) { mLevel = level; }
  int32_t GetLevel() const { return mLevel; }
  void SetChannel(const char* channel) { mpChannel = channel; }
  const char* GetChannel() const { return mpChannel; }
  void SetEchoThreshold(int32_t threshold) { mEchoThreshold = threshold; }
  int32_t GetEchoThreshold() const { return mEchoThreshold; }
  void SetOutputEnabled(bool enabled) { mbOutputEnabled = enabled; }
  bool IsOutputEnabled() const { return mbOutputEnabled; }
  const String& GetName() const { return mName; }
  const TextBuffer& GetTextBuffer() const { return mTextBuffer; }

  // The engine's console. Setting it also routes the lines of the code
  // below the console (core/ConsoleHook.h) to it; null restores their
  // default. Once it is set, lines other threads send that way are dropped,
  // like their print operations.
  static ConsoleBase* GetInstance();
  static void SetInstance(ConsoleBase* console);

  // Feeds the put area into the console. Driven off the main thread it
  // reports "Console used outside of main thread!" and discards the text.
  class ConsoleStreamBuf : public std::streambuf {
  public:
    explicit ConsoleStreamBuf(ConsoleBase* console);

  protected:
    int sync() override;
    int_type overflow(int_type c) override;

  private:
    void Drain(const char* extra);

    ConsoleBase* mpConsole;
    char mPutArea[kPutAreaSize];
  };

private:
  bool MayPrint() const;
  // Where every character enters the text buffer.
  void Put(const char* text, size_t n);

  List<Listener*> mListeners;
  ConsoleStreamBuf mStreamBuf;
  TextBuffer mTextBuffer;
  String mName{"Unnamed console"};
  int32_t mEchoThreshold = 0;
  int32_t mLevel = 0;
  const char* mpChannel = nullptr;
  bool mbOutputEnabled = true;
  // What the current line holds past the block (a line longer than the
  // whole block), for its echo.
  std::string mLineOverflow;
};

inline ConsoleBase& operator<<(ConsoleBase& console, const char* text) { return console.PrintText(text); }
inline ConsoleBase& operator<<(ConsoleBase& console, const String& text) { return console.PrintString(text); }
inline ConsoleBase& operator<<(ConsoleBase& console, const std::string& text) { return console.PrintStdString(text); }
inline ConsoleBase& operator<<(ConsoleBase& console, float value) { return console.PrintFloat(value); }
inline ConsoleBase& operator<<(ConsoleBase& console, double value) {
  return console.PrintFloat(static_cast<float>(value));
}
inline ConsoleBase& operator<<(ConsoleBase& console, char c) {
  const char text[2] = {c, '\0'};
  return console.PrintText(text);
}
template <std::integral I>
requires(!std::same_as<I, char>) ConsoleBase& operator<<(ConsoleBase& console, I value) {
  if constexpr (std::is_signed_v<I>) return console.PrintInt(value);
  else return console.PrintNumber(value);
}
// A symbol keeps no text: it prints as nothing.
inline ConsoleBase& operator<<(ConsoleBase& console, const Symbol&) { return console; }

// A trace call that does nothing.
inline void DebugTraceNoOp(const char*) {}
