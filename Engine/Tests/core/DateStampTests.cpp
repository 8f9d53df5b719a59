/*
 * Checks DateStamp's broken-down fields, its text form, DiffSeconds and the conversions to and
 * from time values, against the C library and against Python's time module run under the same TZ.
 * ZoneScope sets TZ and calls tzset, so local-time calls within its scope use that zone, and it
 * restores the previous setting when it is destroyed.
 */
#include "core/DateStamp.h"
#include "core/String.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Runs the body under the time zone, restoring the previous one after.
class ZoneScope {
public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    // Whether TZ existed decides between setting it back and unsetting it, because an empty value
    // and no value can behave differently.
    mHadOld = old != nullptr;
    if (old) mOld = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (mHadOld) setenv("TZ", mOld.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  bool mHadOld = false;
  std::string mOld;
};

TEST(DateStamp, FieldsAndText) {
  ZoneScope zone("UTC");
  tm t{};
  t.tm_year = 111;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 5;
  t.tm_isdst = 0;
  // mktime normalises t and fills tm_yday and tm_wday, which the DateStamp then copies.
  mktime(&t);
  DateStamp d(t);
  EXPECT_EQ(d.mYear, 111);
  EXPECT_EQ(d.mYday, 364);
  EXPECT_EQ(d.mWday, 6);
  String text;
  d.ToString(text);
  EXPECT_EQ(text, "Sat Dec 31 23:59:05 2011"); // no trailing newline

  DateStamp later = d;
  later.mMin = 58;
  // later is one minute earlier, so d minus later is +60 seconds and the reverse is -60.
  EXPECT_EQ(d.DiffSeconds(later), 60.0);
  EXPECT_EQ(later.DiffSeconds(d), -60.0);
}

// SetFromTime, ToTime and ToString against python's time module, in UTC and
// in a zone with daylight saving (both sides of its switch).
TEST(DateStamp, AgreesWithPythonTime) {
  // The stamps include 0, the end of the first day, the largest int32 and a negative value.
  const int32_t stamps[] = {0, 86399, 1300000000, 1320000000, 1332036000, 1351382400, 2147483647, -86400};
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
    ZoneScope scope(zone);
    std::string script = "import time\nfor t in [";
    for (int32_t s : stamps) script += std::to_string(s) + ",";
    script +=
        "]:\n  g=time.localtime(t)\n  print(g.tm_year-1900, g.tm_yday-1, g.tm_wday, g.tm_isdst, int(time.mktime(g)), "
        "time.asctime(g).replace(' ', '_'))\n";
    auto r = testsupport::RunPython({"-c", script}, {std::string("TZ=") + zone});
    ASSERT_EQ(r.exitCode, 0) << zone;
    std::istringstream lines(r.out);
    for (int32_t s : stamps) {
      int year, yday, pyWday, isdst;
      long long back;
      std::string text;
      ASSERT_TRUE(lines >> year >> yday >> pyWday >> isdst >> back >> text);
      DateStamp d;
      d.SetFromTime(s);
      EXPECT_EQ(d.mYear, year) << zone << " " << s;
      EXPECT_EQ(d.mYday, yday) << zone << " " << s;
      // DateStamp counts Sunday as 0, like tm. For example, Python's Saturday, 5, maps to 6.
      EXPECT_EQ(d.mWday, (pyWday + 1) % 7) << zone << " " << s; // python's Monday is 0
      EXPECT_EQ(d.mIsdst, isdst) << zone << " " << s;
      EXPECT_EQ(d.ToTime(), back) << zone << " " << s;
      String mine;
      d.ToString(mine);
      for (char& c : text)
        if (c == '_') c = ' ';
      EXPECT_EQ(mine, text.c_str()) << zone << " " << s;
    }
  }
}

} // namespace
