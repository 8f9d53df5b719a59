#pragma once

namespace plat {

// The desktop services the application shell starts and ends around the
// game body: the timer period, the thread's COM, the common controls, the
// window framework's module and its control hosting. A headless run has
// none of them, so each is a no-op stand-in that counts its calls (tests
// read the record), and any start can be made to fail.
struct AppServicesRecord {
  int timerBegin = 0, timerEnd = 0;
  int comInit = 0, comUninit = 0;
  int commonControls = 0;
  int moduleInit = 0, moduleTerm = 0;
  int hostingRegistered = 0;
  int loopsAdded = 0, loopsRemoved = 0;
};

class AppServices {
public:
  static AppServices& Get();

  void TimeBeginPeriod(int) { ++mRecord.timerBegin; }
  void TimeEndPeriod(int) { ++mRecord.timerEnd; }
  void CoInitialize() { ++mRecord.comInit; }
  void CoUninitialize() { ++mRecord.comUninit; }
  void InitCommonControls() { ++mRecord.commonControls; }
  void ModuleInit() { ++mRecord.moduleInit; }
  void ModuleTerm() { ++mRecord.moduleTerm; }
  void RegisterControlHosting() { ++mRecord.hostingRegistered; }
  void AddMessageLoop() { ++mRecord.loopsAdded; }
  void RemoveMessageLoop() { ++mRecord.loopsRemoved; }
  bool ModuleHoldsLoops() const { return mRecord.loopsAdded > mRecord.loopsRemoved; }

  const AppServicesRecord& Record() const { return mRecord; }
  void ResetRecord() { mRecord = {}; }

private:
  AppServicesRecord mRecord;
};

// The system pointer's display counter: showing adds one, hiding takes one;
// the pointer shows while it is 0 or more. Starts at 0 (shown).
int ShowCursor(bool show);
int GetCursorDisplayCount();

// Whether the Direct3D runtime is present: the headless device stand-in
// needs none, so yes.
inline bool IsDirect3DPresent() { return true; }

// Gives up the rest of the time slice.
void YieldThread();

} // namespace plat
