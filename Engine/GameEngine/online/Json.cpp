#include "online/Json.h"

#include "core/ConsoleHook.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <yajl/yajl_parse.h>

bool JsonValue::operator==(const JsonValue& other) const {
  if (mKind != other.mKind) return false;
  switch (mKind) {
    case eBool: return mBool == other.mBool;
    case eInteger: return mInteger == other.mInteger;
    case eDouble: return mDouble == other.mDouble;
    case eString:
    case eKey:
      return mText.size() == other.mText.size() && std::memcmp(mText.data(), other.mText.data(), mText.size()) == 0;
    default: return true;
  }
}

bool ParseIntegerText(const char* text, int base, int64_t& out) {
  uint64_t value = 0;
  out = 0;
  for (const char* c = text; *c; ++c) {
    const int ch = (*c >= 'a' && *c <= 'z') ? *c - 'a' + 'A' : *c;
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'A' && ch <= 'Z') digit = ch - 'A' + 10;
    else return false;
    if (digit >= base) return false;
    value = value * uint64_t(base) + uint64_t(digit);
  }
  out = int64_t(value);
  return true;
}

namespace jsondetail {

namespace {

// yajl's verbose message for the text of the call: the message line, then
// up to 30 bytes on either side of the offset, placed so that the byte at
// the offset stands in column 41 (line ends shown as blanks), and an arrow
// under it. The library joins the lines as C strings, so a NUL in the text
// ends the second line there.
String VerboseError(const char* message, size_t offset, const unsigned char* text, size_t size) {
  std::string context(offset < 30 ? 40 - offset : 10, ' ');
  for (size_t i = offset >= 30 ? offset - 30 : 0, end = std::min(size, offset + 30); i < end; ++i)
    context += text[i] == '\n' || text[i] == '\r' ? ' ' : char(text[i]);
  context += '\n';
  String out(message);
  out += context.substr(0, context.find('\0')).c_str();
  out += "                     (right here) ------^\n";
  return out;
}

} // namespace

// yajl's callback parser, set to answer as the engine's JSON has always
// been answered: text after the top-level value is ignored, a text that
// ends early asks for more (the library's "partial values", told apart from
// a complete value by the callbacks), and an integer past 32 bits stops the
// parse with "integer overflow", as one past the library's own 64 does.
class Parser {
public:
  Parser(const yajl_callbacks* callbacks, void* context, bool (*done)(const void*)) : mpContext(context), mpDone(done) {
    mHandle = yajl_alloc(callbacks, nullptr, context);
    if (!mHandle) return;
    yajl_config(mHandle, yajl_allow_comments, 1);
    yajl_config(mHandle, yajl_allow_trailing_garbage, 1);
    yajl_config(mHandle, yajl_allow_partial_values, 1);
  }
  ~Parser() {
    if (mHandle) yajl_free(mHandle);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  JsonStatus Parse(const void* bytes, size_t size, String& error) {
    if (!mHandle) return OutOfMemory(error);
    const auto* text = static_cast<const unsigned char*>(bytes);
    mpText = text;
    const yajl_status status = yajl_parse(mHandle, text, size);
    mpText = nullptr;
    return Answer(status, text, size, error);
  }
  JsonStatus Complete(String& error) {
    if (!mHandle) return OutOfMemory(error);
    return Answer(yajl_complete_parse(mHandle), nullptr, 0, error);
  }

  // An integer callback's answer for a number past 32 bits (return 0 with
  // it): the offset goes back to the number's first byte in the text of the
  // call (0 when it began in an earlier one), as the library does for its
  // own overflow.
  int Overflow() {
    size_t at = yajl_get_bytes_consumed(mHandle);
    if (mpText) {
      while (at > 0 && mpText[at - 1] >= '0' && mpText[at - 1] <= '9') --at;
      if (at > 0 && mpText[at - 1] == '-') --at;
    } else {
      at = 0;
    }
    mbOverflow = true;
    mOverflowAt = at;
    mbOverflowNow = true;
    return 0;
  }

private:
  JsonStatus OutOfMemory(String& error) {
    error = "out of memory";
    return JsonStatus::eError;
  }

  JsonStatus Answer(yajl_status status, const unsigned char* text, size_t size, String& error) {
    const bool overflowNow = mbOverflowNow;
    mbOverflowNow = false;
    if (status == yajl_status_ok && mpDone(mpContext)) return JsonStatus::eOk;
    if (status != yajl_status_ok && mbOverflow) {
      error = VerboseError("parse error: integer overflow\n",
                           overflowNow ? mOverflowAt : yajl_get_bytes_consumed(mHandle), text, size);
      return JsonStatus::eError;
    }
    // For a text that ends early the library has no message of its own
    // ("unknown error").
    unsigned char* message = yajl_get_error(mHandle, 1, text, size);
    error = message ? reinterpret_cast<const char*>(message) : "out of memory";
    if (message) yajl_free_error(mHandle, message);
    return status == yajl_status_ok ? JsonStatus::eMoreText : JsonStatus::eError;
  }

  yajl_handle mHandle = nullptr;
  void* mpContext;
  bool (*mpDone)(const void*);
  const unsigned char* mpText = nullptr; // the text of the running call
  bool mbOverflow = false, mbOverflowNow = false;
  size_t mOverflowAt = 0;
};

namespace {
// A whole text: its end is asked for only once the value is complete.
bool ParseWhole(Parser& parser, const String& text, String& error) {
  JsonStatus status = parser.Parse(text.data(), text.size(), error);
  if (status == JsonStatus::eOk) status = parser.Complete(error);
  return status == JsonStatus::eOk;
}
} // namespace

bool Parse(const String& text, const void* callbacks, void* context, bool (*done)(const void* context), String& error) {
  Parser parser(static_cast<const yajl_callbacks*>(callbacks), context, done);
  return ParseWhole(parser, text, error);
}

} // namespace jsondetail

namespace {

struct EventContext {
  JsonEvent::Handler* mpHandler;
  jsondetail::Parser* mpParser = nullptr;
  int mDepth = 0;
  bool mbDone = false; // the top-level value is complete
};

bool EventsDone(const void* ctx) { return static_cast<const EventContext*>(ctx)->mbDone; }

int Emit(void* ctx, JsonValue& value) {
  auto* c = static_cast<EventContext*>(ctx);
  if (value.mKind == JsonValue::eStartObject || value.mKind == JsonValue::eStartArray) ++c->mDepth;
  else if (value.mKind == JsonValue::eEndObject || value.mKind == JsonValue::eEndArray) --c->mDepth;
  if (c->mDepth == 0) c->mbDone = true;
  c->mpHandler->TakeEvent(value);
  return 1;
}

int OnNull(void* ctx) {
  JsonValue v;
  v.mKind = JsonValue::eNull;
  return Emit(ctx, v);
}
int OnBool(void* ctx, int b) {
  JsonValue v;
  v.mKind = JsonValue::eBool;
  v.mBool = b != 0;
  return Emit(ctx, v);
}
int OnInteger(void* ctx, long long n) {
  if (n < INT32_MIN || n > INT32_MAX) return static_cast<EventContext*>(ctx)->mpParser->Overflow();
  JsonValue v;
  v.mKind = JsonValue::eInteger;
  v.mInteger = int32_t(n);
  return Emit(ctx, v);
}
int OnDouble(void* ctx, double d) {
  JsonValue v;
  v.mKind = JsonValue::eDouble;
  v.mDouble = d;
  return Emit(ctx, v);
}
int OnText(void* ctx, int kind, const unsigned char* s, size_t n) {
  JsonValue v;
  v.mKind = kind;
  v.mText.assign(reinterpret_cast<const char*>(s), n);
  return Emit(ctx, v);
}
int OnString(void* ctx, const unsigned char* s, size_t n) { return OnText(ctx, JsonValue::eString, s, n); }
int OnKey(void* ctx, const unsigned char* s, size_t n) { return OnText(ctx, JsonValue::eKey, s, n); }
int OnMark(void* ctx, int kind) {
  JsonValue v;
  v.mKind = kind;
  return Emit(ctx, v);
}
int OnStartMap(void* ctx) { return OnMark(ctx, JsonValue::eStartObject); }
int OnEndMap(void* ctx) { return OnMark(ctx, JsonValue::eEndObject); }
int OnStartArray(void* ctx) { return OnMark(ctx, JsonValue::eStartArray); }
int OnEndArray(void* ctx) { return OnMark(ctx, JsonValue::eEndArray); }

const yajl_callbacks kEventCallbacks = {OnNull,     OnBool, OnInteger, OnDouble,     nullptr,   OnString,
                                        OnStartMap, OnKey,  OnEndMap,  OnStartArray, OnEndArray};

} // namespace

struct JsonEventStream::Context {
  explicit Context(JsonEvent::Handler& handler) : mEvents{&handler}, mParser(&kEventCallbacks, &mEvents, &EventsDone) {
    mEvents.mpParser = &mParser;
  }
  EventContext mEvents;
  jsondetail::Parser mParser;
};

JsonEventStream::JsonEventStream(JsonEvent::Handler& handler) : mpContext(new Context(handler)) {}

JsonEventStream::~JsonEventStream() { delete mpContext; }

JsonStatus JsonEventStream::Parse(const void* bytes, size_t size, String& error) {
  return mpContext->mParser.Parse(bytes, size, error);
}

JsonStatus JsonEventStream::Complete(String& error) { return mpContext->mParser.Complete(error); }

bool ParseJsonEvents(const String& text, JsonEvent::Handler& handler) {
  JsonEventStream::Context context(handler);
  String error;
  if (jsondetail::ParseWhole(context.mParser, text, error)) return true;
  ConsoleHookPrint(0, nullptr, error.c_str());
  return false;
}

JsonKeyValueSet::JsonKeyValueSet(const String& json) {
  if (!ParseJsonEvents(json, *this) || mState != eFinished) {
    mValues.clear();
    mState = eFailed;
  }
}

void JsonKeyValueSet::OnEvent(const JsonValue& value) {
  switch (mState) {
    case eExpectObject: mState = value.mKind == JsonValue::eStartObject ? eInObject : eFailed; return;
    case eInObject: break;
    default: mState = eFailed; return;
  }
  switch (value.mKind) {
    case JsonValue::eKey:
      if (mbKeyPending) {
        mState = eFailed;
        return;
      }
      mPendingKey = value.mText;
      mbKeyPending = true;
      return;
    case JsonValue::eEndObject:
      mPendingKey.clear();
      mbKeyPending = false;
      mState = eFinished;
      return;
    case JsonValue::eNull:
    case JsonValue::eBool:
    case JsonValue::eInteger:
    case JsonValue::eDouble:
    case JsonValue::eString: {
      if (!mbKeyPending) {
        mState = eFailed;
        return;
      }
      Value v;
      switch (value.mKind) {
        case JsonValue::eNull: v.mType = Value::eNull; break;
        case JsonValue::eBool:
          v.mType = Value::eBool;
          v.mBool = value.mBool;
          break;
        case JsonValue::eInteger:
          v.mType = Value::eInteger;
          v.mInteger = value.mInteger;
          break;
        case JsonValue::eDouble:
          v.mType = Value::eDouble;
          v.mDouble = value.mDouble;
          break;
        default:
          v.mType = Value::eString;
          v.mText = value.mText;
          break;
      }
      mValues[mPendingKey] = v;
      mPendingKey.clear();
      mbKeyPending = false;
      return;
    }
    default: mState = eFailed; return;
  }
}

namespace {
template <class T, class Pick>
bool GetTyped(const std::map<String, JsonKeyValueSet::Value>& values, const String& key, int type, T& out, Pick pick) {
  const auto it = values.find(key);
  if (it == values.end() || it->second.mType != type) return false;
  out = pick(it->second);
  return true;
}
} // namespace

bool JsonKeyValueSet::GetString(const String& key, String& out) const {
  return GetTyped(mValues, key, Value::eString, out, [](const Value& v) { return v.mText; });
}
bool JsonKeyValueSet::GetInt(const String& key, int32_t& out) const {
  return GetTyped(mValues, key, Value::eInteger, out, [](const Value& v) { return v.mInteger; });
}
bool JsonKeyValueSet::GetDouble(const String& key, double& out) const {
  return GetTyped(mValues, key, Value::eDouble, out, [](const Value& v) { return v.mDouble; });
}
bool JsonKeyValueSet::GetBool(const String& key, bool& out) const {
  return GetTyped(mValues, key, Value::eBool, out, [](const Value& v) { return v.mBool; });
}
