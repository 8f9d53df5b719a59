/*
 * Keeps headless raw-input state behind one mutex: scripted packets filed under increasing
 * handles, a registration counter with an injectable error code, and the swapped-buttons setting.
 * Tests add packets and receive handles, and readers fetch each packet by its handle.
 */
#include "Platform/RawInput/RawInput.h"

#include <map>
#include <mutex>

namespace plat {
namespace {

struct RawState {
  std::mutex lock;
  std::map<uint64_t, RawInputPacket> packets;
  uint64_t nextHandle = 1;
  int registrations = 0;
  uint32_t registrationError = 0;
  bool swapped = false;
};
RawState& State() {
  static RawState state;
  return state;
}

} // namespace

bool RegisterRawInputDevices(uint16_t, uint16_t, uint32_t, uint32_t& errorCode) {
  RawState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  errorCode = s.registrationError;
  if (errorCode != 0) return false;
  ++s.registrations;
  return true;
}

int GetRawInputRegistrationCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().registrations;
}

bool GetRawInputData(uint64_t handle, RawInputPacket& out) {
  RawState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.packets.find(handle);
  if (it == s.packets.end()) return false;
  out = it->second;
  // Erasing on read makes a second read of the same handle fail.
  s.packets.erase(it);
  return true;
}

bool GetSwapMouseButtons() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().swapped;
}

uint64_t AddRawInputPacket(const RawInputPacket& packet) {
  RawState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  const uint64_t handle = s.nextHandle++;
  s.packets[handle] = packet;
  return handle;
}

uint64_t AddUnreadableRawInput() {
  RawState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // A handle that names no packet.
  return s.nextHandle++;
}

void SetRawInputRegistrationError(uint32_t errorCode) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().registrationError = errorCode;
}

void SetSwapMouseButtons(bool swapped) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().swapped = swapped;
}

void ResetRawInput() {
  RawState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // nextHandle is kept, so a handle handed out before the reset can never name a packet added
  // after it.
  s.packets.clear();
  s.registrations = 0;
  s.registrationError = 0;
  s.swapped = false;
}

} // namespace plat
