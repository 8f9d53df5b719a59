#pragma once
#include <cstdint>
#include <ctime>

class String;
struct MetaClassDescription;

// A compact local calendar time: the broken-down time narrowed to bytes.
struct DateStamp {
  uint8_t mSec = 0;
  uint8_t mMin = 0;
  uint8_t mHour = 0;
  uint8_t mMday = 0;
  uint8_t mMon = 0;
  uint8_t mYear = 0; // years since 1900
  uint8_t mWday = 0;
  uint16_t mYday = 0;
  uint8_t mIsdst = 0;

  DateStamp(); // now, local time
  explicit DateStamp(const tm& t) { *this = t; }
  DateStamp& operator=(const tm& t);

  void SetToNow();
  void ToTm(tm& out) const;
  int64_t ToTime() const;
  void SetFromTime(int32_t time);
  double DiffSeconds(const DateStamp& other) const;
  void ToString(String& out) const;

  // Its type description; the notes code builds it (app/AuthoringNotes.cpp).
  static constexpr char kMetaTypeName[] = "class DateStamp";
  static void InitMetaClassDescription(MetaClassDescription& description);
};
