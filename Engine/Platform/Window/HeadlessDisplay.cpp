/*
 * Keeps the display's state in file-scope globals: the stepped clock, whether this pass already
 * advanced it, the present count, and the real time of the last present.
 */
#include "Platform/Window/HeadlessDisplay.h"

#include "Platform/Time/Clock.h"

#include <chrono>
#include <thread>

namespace plat {

namespace {
SteppedClockSource* gStepped = nullptr;
bool gPassRefreshed = false;
uint32_t gPresents = 0;
bool gPresented = false;
std::chrono::steady_clock::time_point gLastPresent;
} // namespace

void HeadlessDisplay::SetSteppedClock(SteppedClockSource* clock) {
  gStepped = clock;
  // A newly set clock has taken no refresh this pass, so the next EndPass advances it unless a
  // Present comes first.
  gPassRefreshed = false;
}

SteppedClockSource* HeadlessDisplay::GetSteppedClock() { return gStepped; }

void HeadlessDisplay::Present() {
  ++gPresents;
  if (gStepped) {
    gStepped->Advance(kRefreshMilliseconds);
    gPassRefreshed = true;
    return;
  }
  // A real wait, not the clock source's: a test's frozen clock must not
  // hold a present for ever.
  const auto refresh = std::chrono::milliseconds(kRefreshMilliseconds);
  // The first present has no earlier one to wait for, so it returns at once.
  if (gPresented) std::this_thread::sleep_until(gLastPresent + refresh);
  gLastPresent = std::chrono::steady_clock::now();
  gPresented = true;
}

void HeadlessDisplay::EndPass() {
  // A pass that presented has already advanced the clock; the flag is cleared for the next pass
  // either way.
  if (gStepped && !gPassRefreshed) gStepped->Advance(kRefreshMilliseconds);
  gPassRefreshed = false;
}

uint32_t HeadlessDisplay::GetPresentCount() { return gPresents; }

} // namespace plat
