#pragma once
// JSON reading through yajl's callback parser: one event record per parser
// callback for any handler, a reader of flat objects, and the integer-text
// reader that object keys and tagged symbols use.
#include "core/String.h"

#include <cstdint>
#include <map>

// One parser event. Kinds: 0 null, 1 boolean, 2 integer, 3 double,
// 4 string, 5 start of object, 6 object key, 7 end of object, 8 start of
// array, 9 end of array.
struct JsonValue {
  enum Kind : int {
    eNull = 0,
    eBool = 1,
    eInteger = 2,
    eDouble = 3,
    eString = 4,
    eStartObject = 5,
    eKey = 6,
    eEndObject = 7,
    eStartArray = 8,
    eEndArray = 9
  };
  int mKind = eNull;
  String mText;
  bool mBool = false;
  int32_t mInteger = 0;
  double mDouble = 0.0;

  // Equal kinds and, for the kinds that carry one, equal payloads.
  bool operator==(const JsonValue& other) const;
  bool operator!=(const JsonValue& other) const { return !(*this == other); }
};

namespace JsonEvent {
class Handler {
public:
  virtual ~Handler() = default;
  virtual void OnEvent(const JsonValue& value) = 0;
  // What the parsers call: the event is the handler's to take from (its
  // text may be moved out); by default it goes to OnEvent.
  virtual void TakeEvent(JsonValue& value) { OnEvent(value); }
};
} // namespace JsonEvent

// What a call of the parser answers. The text ends early (an open
// container, a number or word that may go on) as the parser asking for more
// text, which is no parse error; the text after the top-level value is never
// read.
enum class JsonStatus { eOk, eMoreText, eError };

// Feeds every event of text to handler (comments allowed, UTF-8 checked).
// Integers outside 32 bits are a parse error ("integer overflow"). True
// when the whole top-level value was read; otherwise yajl's verbose message
// goes to the console (also for a text that ends early) and the answer is
// false.
bool ParseJsonEvents(const String& text, JsonEvent::Handler& handler);

// Feeds the events of a text that arrives in pieces to handler (comments
// allowed, UTF-8 checked, integers as in ParseJsonEvents).
class JsonEventStream {
public:
  explicit JsonEventStream(JsonEvent::Handler& handler);
  ~JsonEventStream();
  JsonEventStream(const JsonEventStream&) = delete;
  JsonEventStream& operator=(const JsonEventStream&) = delete;

  // One piece: eOk once the top-level value is complete, eMoreText before,
  // eError with yajl's verbose message about the piece in error. Once a
  // piece has failed, every later call fails too.
  JsonStatus Parse(const void* bytes, size_t size, String& error);
  // The end of the text (a number that ended it is delivered now).
  JsonStatus Complete(String& error);

  struct Context; // the parser and what its callbacks keep

private:
  Context* mpContext;
};

// A flat JSON object read whole into typed values, or nothing at all.
class JsonKeyValueSet : public JsonEvent::Handler {
public:
  struct Value {
    enum Type : int { eBuilding = 0, eNull = 1, eString = 2, eInteger = 3, eDouble = 4, eBool = 5 };
    int mType = eBuilding;
    bool mBool = false;
    int32_t mInteger = 0;
    double mDouble = 0.0;
    String mText;
  };
  enum State : int { eExpectObject = 0, eInObject = 1, eFinished = 2, eFailed = 3 };

  explicit JsonKeyValueSet(const String& json);

  // True with the value when the key holds exactly that type.
  bool GetString(const String& key, String& out) const;
  bool GetInt(const String& key, int32_t& out) const;
  bool GetDouble(const String& key, double& out) const;
  bool GetBool(const String& key, bool& out) const;

  void OnEvent(const JsonValue& value) override;

  std::map<String, Value> mValues;
  int mState = eExpectObject;
  String mPendingKey;
  bool mbKeyPending = false;
};

// Digits 0-9 and letters (either case) as 10-35 below base, accumulated in
// 64 bits with wrap-around; "" is 0. No sign.
bool ParseIntegerText(const char* text, int base, int64_t& out);

namespace jsondetail {
// Parses the whole text with the given yajl callbacks and context. True
// when the top-level value was read whole (done answers whether it was,
// given the context); false with yajl's verbose message in error.
bool Parse(const String& text, const void* callbacks, void* context, bool (*done)(const void* context), String& error);
} // namespace jsondetail
