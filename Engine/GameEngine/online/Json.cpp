#include "online/Json.h"

#include "core/ConsoleHook.h"

#include <climits>
#include <cstring>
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

bool Parse(const String& text, const void* callbacks, void* context, const unsigned& eventsSeen, String& error) {
  yajl_handle h = yajl_alloc(static_cast<const yajl_callbacks*>(callbacks), nullptr, context);
  if (!h) {
    error = "out of memory";
    return false;
  }
  yajl_config(h, yajl_allow_comments, 1);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  yajl_status status = yajl_parse(h, bytes, text.size());
  const unsigned beforeEnd = eventsSeen;
  if (status == yajl_status_ok) status = yajl_complete_parse(h);
  bool ok = status == yajl_status_ok;
  if (!ok) {
    unsigned char* message = yajl_get_error(h, 1, bytes, text.size());
    error = reinterpret_cast<const char*>(message);
    yajl_free_error(h, message);
  } else if (beforeEnd == 0 && eventsSeen > 0) {
    // Only a bare number is still undelivered when the text ends; the
    // reader asks for a delimiter after it ("5 ", "[5]").
    ok = false;
    error = "parse error: premature EOF\n";
  }
  yajl_free(h);
  return ok;
}

} // namespace jsondetail

namespace {

struct EventContext {
  JsonEvent::Handler* mpHandler;
  unsigned mEvents = 0;
};

int Emit(void* ctx, JsonValue& value) {
  auto* c = static_cast<EventContext*>(ctx);
  ++c->mEvents;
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
  // 32-bit integers only: a wider one stops the parse as an overflow.
  if (n < INT32_MIN || n > INT32_MAX) return 0;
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

JsonEventStream::JsonEventStream(JsonEvent::Handler& handler) : mHandler(handler) {
  mpContext = new EventContext{&mHandler};
  yajl_handle h = yajl_alloc(&kEventCallbacks, nullptr, mpContext);
  if (h) yajl_config(h, yajl_allow_comments, 1);
  mpHandle = h;
}

JsonEventStream::~JsonEventStream() {
  if (mpHandle) yajl_free(static_cast<yajl_handle>(mpHandle));
  delete static_cast<EventContext*>(mpContext);
}

bool JsonEventStream::Check(int status, const void* bytes, size_t size, String& error) {
  if (status == yajl_status_ok) return true;
  auto* h = static_cast<yajl_handle>(mpHandle);
  unsigned char* message = yajl_get_error(h, 1, static_cast<const unsigned char*>(bytes), size);
  error = reinterpret_cast<const char*>(message);
  yajl_free_error(h, message);
  return false;
}

bool JsonEventStream::Parse(const void* bytes, size_t size, String& error) {
  if (!mpHandle) {
    error = "out of memory";
    return false;
  }
  const yajl_status status =
      yajl_parse(static_cast<yajl_handle>(mpHandle), static_cast<const unsigned char*>(bytes), size);
  return Check(status, bytes, size, error);
}

bool JsonEventStream::Complete(String& error) {
  if (!mpHandle) {
    error = "out of memory";
    return false;
  }
  return Check(yajl_complete_parse(static_cast<yajl_handle>(mpHandle)), "", 0, error);
}

bool ParseJsonEvents(const String& text, JsonEvent::Handler& handler) {
  EventContext context{&handler};
  String error;
  if (jsondetail::Parse(text, &kEventCallbacks, &context, context.mEvents, error)) return true;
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
