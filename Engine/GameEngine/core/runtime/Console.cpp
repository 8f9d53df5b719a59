/*
 * Keeps the engine log. Text written through the std::ostream interface collects in
 * ConsoleStreamBuf's put area and, because unitbuf is set, drains into Put after each output
 * operation; Printf and PutText reach Put directly. Put splits text at line feeds and stores each
 * run in a TextBuffer, a ring of line records in one fixed heap block, keeping whatever the block
 * cannot take in mLineOverflow. At each feed, EndLine stamps the line, echoes it and reports it to
 * the listeners before the next record starts. Every path into the buffer returns early off the
 * main thread, because nothing here takes a lock.
 */
#include "core/runtime/Console.h"

#include "Platform/Debug/DebugOutput.h"
#include "core/ConsoleHook.h"
#include "core/FormattedText.h"
#include "core/Heap.h"
#include "core/PlatformHooks.h"
#include "core/Thread.h"

#include <cstring>
#include <string>

namespace {
char* AlignUp(char* p) {
  auto address = reinterpret_cast<uintptr_t>(p);
  // Rounds up to the next 8-byte boundary: an address ending in 5 moves 3 bytes, and an aligned
  // one does not move, since (8 - 0) & 7 is 0.
  return p + ((8 - (address & 7)) & 7);
}

// The text begins at mText, so its first bytes lie inside the record and the rest runs on past it.
char* TextOf(TextBuffer::Line* line) { return reinterpret_cast<char*>(line) + TextBuffer::kHeaderSize; }
} // namespace

// ----------------------------------------------------------------- TextBuffer

void TextBuffer::Line::InitMetaClassDescription(MetaClassDescription& description) {
  // Static storage, because the description keeps a pointer to this entry after the call returns;
  // only mLength is described.
  static constinit MetaMemberDescription length{};
  length = {"mLength", int32_t(offsetof(Line, mLength)), 0,      &description, nullptr, nullptr,
            nullptr,   ::GetMetaClassDescription<int>,   nullptr};
  description.mpMembers = &length;
}

MetaClassDescription* TextBuffer::Line::GetMetaClassDescription() { return ::GetMetaClassDescription<Line>(); }

TextBuffer::~TextBuffer() { Heap::Free(mpStart); }

void TextBuffer::Init(size_t size) {
  // The block must hold at least one record, or the first StartLine would write past its end.
  if (size < kRecordSize) size = kRecordSize;
  Heap::Free(mpStart);
  mpStart = static_cast<char*>(Heap::Alloc(size));
  std::memset(mpStart, 0, size);
  mpEnd = mpStart + size;
  mSize = size;
  Reset();
}

// The single empty line has no older line after it, so it can grow all the way to mpEnd.
void TextBuffer::Reset() { mpCurrent = StartLine(mpStart, nullptr, 0); }

TextBuffer::Line* TextBuffer::StartLine(char* at, Line* older, uint32_t flags) {
  auto* line = reinterpret_cast<Line*>(at);
  // mLength counts the NUL, so an empty line has length 1.
  line->mLength = 1;
  line->mFlags = flags;
  line->mpChannel = nullptr;
  line->mLevel = 0;
  line->mpNext = older;
  TextOf(line)[0] = '\0';
  return line;
}

TextBuffer::Line* TextBuffer::Successor(const Line* line) const {
  // The next record starts at the aligned byte after this line's NUL and must fit whole before
  // mpEnd, or the chain ends here.
  char* at = AlignUp(TextOf(const_cast<Line*>(line)) + line->mLength);
  return at + kRecordSize <= mpEnd ? reinterpret_cast<Line*>(at) : nullptr;
}

TextBuffer::Line* TextBuffer::SkipOverlapped(Line* candidate, const char* at) const {
  while (candidate && reinterpret_cast<const char*>(candidate) < at + kRecordSize) candidate = Successor(candidate);
  return candidate;
}

void TextBuffer::AddChar(char c) {
  if (c == '\n') NewLine();
  else AddText(&c, 1);
}

size_t TextBuffer::AddText(const char* text, size_t n) {
  const size_t given = n;
  while (n > 0) {
    Line* line = mpCurrent;
    char* textEnd = TextOf(line) + line->mLength; // one past the NUL
    char* limit = line->mpNext ? reinterpret_cast<char*>(line->mpNext) : mpEnd;
    // Room runs up to the oldest held line or the end of the block. For example, an empty line
    // (length 1) taking "ab" writes over its NUL, puts a new NUL at offset 2 and ends with length
    // 3.
    if (textEnd < limit) {
      size_t k = static_cast<size_t>(limit - textEnd);
      if (k > n) k = n;
      std::memcpy(textEnd - 1, text, k);
      textEnd[k - 1] = '\0';
      line->mLength += static_cast<int32_t>(k);
      text += k;
      n -= k;
    } else if (line->mpNext) {
      // A line is dropped only once the text has reached it, so its mLength is still intact when
      // Successor reads it.
      line->mpNext = Successor(line->mpNext); // grow over the oldest line
    } else if (reinterpret_cast<char*>(line) == mpStart) {
      break; // the line fills the whole block: it takes no more until its line feed
    } else {
      MoveCurrentLineToStart();
    }
  }
  // This is less than n when the whole block is full; Put keeps the rest for the echo.
  return given - n;
}

// The text so far is copied out, the old record is marked abandoned, and the
// line starts again at the start of the block.
void TextBuffer::MoveCurrentLineToStart() {
  Line* old = mpCurrent;
  // The text is copied out first because the new line at the start of the block can grow over this
  // record; at least one byte is allocated even for an empty line.
  size_t length = static_cast<size_t>(old->mLength - 1);
  char* copy = static_cast<char*>(Heap::Alloc(length ? length : 1));
  std::memcpy(copy, TextOf(old), length);
  uint32_t flags = old->mFlags;
  // The record stays in the chain that the new line grows through, so this flag is what makes
  // VisitLines skip it.
  old->mFlags |= kLineAbandoned;
  // The record at mpStart always overlaps the new one and is dropped; the old line's flags carry
  // over.
  mpCurrent = StartLine(mpStart, SkipOverlapped(reinterpret_cast<Line*>(mpStart), mpStart), flags);
  // The new line sits at mpStart, so this AddText stops at a full block instead of moving the line
  // again.
  AddText(copy, length);
  Heap::Free(copy);
}

void TextBuffer::NewLine() {
  Line* line = mpCurrent;
  // The next record goes right after the finished line, or at the start of the block when a whole
  // record no longer fits before mpEnd.
  char* at = AlignUp(TextOf(line) + line->mLength);
  Line* older = line->mpNext;
  if (at + kRecordSize > mpEnd) {
    // Wrap: the lines from the start of the block on are now the oldest.
    line->mpNext = nullptr;
    at = mpStart;
    older = reinterpret_cast<Line*>(mpStart);
  }
  // A new line starts with flags 0, and its oldest line is the first one past any record the new
  // header covers.
  mpCurrent = StartLine(at, SkipOverlapped(older, at), 0);
}

// ------------------------------------------------------------------ ConsoleBase

namespace {
ConsoleBase* gpConsole = nullptr;

// The level and channel are restored afterwards, so a message the caller is in the middle of keeps
// its own.
void PrintAs(ConsoleBase& console, int level, const char* channel, const char* text) {
  int32_t oldLevel = console.GetLevel();
  const char* oldChannel = console.GetChannel();
  console.SetLevel(level);
  console.SetChannel(channel);
  console.PrintText(text);
  console.SetLevel(oldLevel);
  console.SetChannel(oldChannel);
}

// Lines of the code below the console. The console belongs to the main
// thread and takes no lock, so a line another thread sends while it is set
// is dropped: stamping it would race the main thread's own level and
// channel.
void PrintThroughConsole(int level, const char* channel, const char* text) {
  if (!IsMainThread()) return;
  // Without a console, the text goes unchanged to the platform debug output.
  if (!gpConsole) {
    plat::DebugOutput(text);
    return;
  }
  PrintAs(*gpConsole, level, channel, text);
}
} // namespace

ConsoleBase::ConsoleStreamBuf::ConsoleStreamBuf(ConsoleBase* console) : mpConsole(console) {
  // The put area is the whole array; once it is full, overflow drains it.
  setp(mPutArea, mPutArea + kPutAreaSize);
}

int ConsoleBase::ConsoleStreamBuf::sync() {
  // With unitbuf set, every output operation ends here, so the text reaches the buffer at once;
  // returning 0 reports success.
  Drain(nullptr);
  return 0;
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::overflow(int_type c) {
  // EOF carries no character; any other c did not fit in the full area and must follow its
  // contents.
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    Drain(nullptr);
  } else {
    char extra = traits_type::to_char_type(c);
    Drain(&extra);
  }
  // not_eof reports success, so the stream sets no error state even when c is EOF.
  return traits_type::not_eof(c);
}

void ConsoleBase::ConsoleStreamBuf::Drain(const char* extra) {
  size_t n = static_cast<size_t>(pptr() - pbase());
  // The pointers are reset before the thread check, so discarded text does not linger; the bytes
  // stay in mPutArea for Put to read.
  setp(mPutArea, mPutArea + kPutAreaSize);
  if (n == 0 && !extra) return;
  if (!IsMainThread()) {
    PlatformPrintFormatted("Console used outside of main thread!\n");
    return;
  }
  mpConsole->Put(mPutArea, n);
  if (extra) mpConsole->Put(extra, 1);
}

// The base starts without a buffer because mStreamBuf is built after it. rdbuf then installs the
// buffer and clears the bad state that the null buffer set. unitbuf keeps stream text in order
// with Printf and PutText, which bypass the put area.
ConsoleBase::ConsoleBase() : std::ostream(nullptr), mStreamBuf(this) {
  rdbuf(&mStreamBuf);
  setf(std::ios_base::unitbuf);
  mTextBuffer.Init(kTextBufferSize);
}

ConsoleBase::~ConsoleBase() {
  // Clearing the instance also removes the hook, so nothing prints through a destroyed console.
  if (gpConsole == this) SetInstance(nullptr);
  for (Listener* listener : mListeners) delete listener;
  mListeners.clear();
}

ConsoleBase* ConsoleBase::GetInstance() { return gpConsole; }

void ConsoleBase::SetInstance(ConsoleBase* console) {
  gpConsole = console;
  SetConsoleHook(console ? &PrintThroughConsole : nullptr);
}

// This gates only the stream-based Print calls; Printf, PutChar and PutText check the thread
// alone.
bool ConsoleBase::MayPrint() const { return mbOutputEnabled && IsMainThread(); }

ConsoleBase& ConsoleBase::PrintText(const char* text) {
  if (text && MayPrint()) static_cast<std::ostream&>(*this) << text;
  return *this;
}

ConsoleBase& ConsoleBase::PrintString(const String& text) {
  // write takes the size, so the text need not end at a NUL.
  if (MayPrint()) write(text.c_str(), static_cast<std::streamsize>(text.size()));
  return *this;
}

ConsoleBase& ConsoleBase::PrintStdString(const std::string& text) {
  if (MayPrint()) static_cast<std::ostream&>(*this) << text;
  return *this;
}

ConsoleBase& ConsoleBase::PrintFloat(float value) {
  if (MayPrint()) static_cast<std::ostream&>(*this) << value;
  return *this;
}

ConsoleBase& ConsoleBase::PrintInt(int64_t value) {
  if (MayPrint()) static_cast<std::ostream&>(*this) << static_cast<long long>(value);
  return *this;
}

ConsoleBase& ConsoleBase::PrintNumber(uint64_t value) {
  if (MayPrint()) static_cast<std::ostream&>(*this) << static_cast<unsigned long long>(value);
  return *this;
}

void ConsoleBase::VPrintf(const char* format, va_list args) {
  if (!IsMainThread()) return;
  // The message is formatted in one piece, so no put-area drain can split it.
  const FormattedText text(format, args);
  Put(text.c_str(), text.size());
}

void ConsoleBase::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(format, args);
  va_end(args);
}

void ConsoleBase::PutChar(char c) { Put(&c, 1); }

void ConsoleBase::PutText(const char* text) {
  if (text) Put(text, std::strlen(text));
}

void ConsoleBase::Put(const char* text, size_t n) {
  if (!IsMainThread()) return;
  while (n > 0) {
    // For example, "ab\ncd" stores "ab", ends that line and starts a new one, leaving "cd" as the
    // unfinished current line; a trailing feed leaves an empty current line.
    const char* feed = static_cast<const char*>(std::memchr(text, '\n', n));
    size_t run = feed ? static_cast<size_t>(feed - text) : n;
    const size_t held = mTextBuffer.AddText(text, run);
    // Characters the full block refused wait here until EndLine echoes them.
    if (held < run) mLineOverflow.append(text + held, run - held);
    if (!feed) return;
    // EndLine runs before NewLine so it stamps and reports the finished line while it is still
    // current.
    EndLine();
    mTextBuffer.NewLine();
    text += run + 1;
    n -= run + 1;
  }
}

void ConsoleBase::EndLine() {
  TextBuffer::Line* line = mTextBuffer.GetCurrentLine();
  line->mLevel = mLevel;
  line->mpChannel = mpChannel;
  // The echo is the whole line, also the part the block had no room for.
  if (mEchoThreshold >= mLevel) PlatformPrintFormatted("%s%s\n", line->GetText(), mLineOverflow.c_str());
  mLineOverflow.clear();
  MetaClassDescription* description = TextBuffer::Line::GetMetaClassDescription();
  // The successor is read first, so a listener may remove itself.
  for (auto it = mListeners.begin(); it != mListeners.end();) {
    Listener* listener = *it++;
    listener->Call(line, description);
  }
}

void ConsoleBase::AddListener(Listener* listener) {
  // Null listeners are ignored.
  if (listener) mListeners.push_back(listener);
}

void ConsoleBase::RemoveListener(Listener* listener) { mListeners.remove(listener); }
