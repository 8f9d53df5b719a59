/*
 * Converts DateStamp's byte fields to and from C's tm, seconds since the epoch, and asctime-style
 * text, always in local time through localtime_r and mktime. Each tm field is narrowed by a plain
 * cast, eight bits except the day of the year, so values too large for a byte wrap. Comparisons go
 * through ToTime, which rebuilds a tm from the stamp.
 */
#include "core/DateStamp.h"

#include "core/String.h"

#include <cstdio>

namespace {
void BreakDownLocal(int64_t t, DateStamp& out) {
  time_t tt = static_cast<time_t>(t);
  tm parts{};
  // If localtime_r fails, the stamp keeps its earlier values.
  if (localtime_r(&tt, &parts)) out = parts;
}
} // namespace

DateStamp::DateStamp() { SetToNow(); }

DateStamp& DateStamp::operator=(const tm& t) {
  mSec = static_cast<uint8_t>(t.tm_sec);
  mMin = static_cast<uint8_t>(t.tm_min);
  mHour = static_cast<uint8_t>(t.tm_hour);
  mMday = static_cast<uint8_t>(t.tm_mday);
  mMon = static_cast<uint8_t>(t.tm_mon);
  // Years since 1900 wrap past 255: a tm_year of 256 is stored as 0.
  mYear = static_cast<uint8_t>(t.tm_year);
  mWday = static_cast<uint8_t>(t.tm_wday);
  mYday = static_cast<uint16_t>(t.tm_yday);
  mIsdst = static_cast<uint8_t>(t.tm_isdst);
  return *this;
}

void DateStamp::SetToNow() { BreakDownLocal(static_cast<int64_t>(time(nullptr)), *this); }

void DateStamp::ToTm(tm& out) const {
  out = tm{};
  out.tm_sec = mSec;
  out.tm_min = mMin;
  out.tm_hour = mHour;
  out.tm_mday = mMday;
  out.tm_mon = mMon;
  out.tm_year = mYear;
  out.tm_wday = mWday;
  out.tm_yday = mYday;
  out.tm_isdst = mIsdst;
}

int64_t DateStamp::ToTime() const {
  tm t;
  ToTm(t);
  return static_cast<int64_t>(mktime(&t));
}

// The 32-bit seconds value is widened before conversion, so negative values give times before the
// epoch.
void DateStamp::SetFromTime(int32_t time) { BreakDownLocal(static_cast<int64_t>(time), *this); }

double DateStamp::DiffSeconds(const DateStamp& other) const {
  // Each side reduced to 32 bits and sign-extended, as stored stamps are.
  int64_t a = static_cast<int32_t>(static_cast<uint32_t>(ToTime()));
  int64_t b = static_cast<int32_t>(static_cast<uint32_t>(other.ToTime()));
  return difftime(static_cast<time_t>(a), static_cast<time_t>(b));
}

void DateStamp::ToString(String& out) const {
  tm t;
  ToTm(t);
  char buf[256];
  // asctime's layout, written out so out-of-range fields cannot overflow it.
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
  const char* mon = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
  // %3d right-aligns the day in three places, so day 5 prints as "  5"; the trailing newline is
  // trimmed below.
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", day, mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                1900 + t.tm_year);
  out = buf;
  out.TrimWhitespace();
}
