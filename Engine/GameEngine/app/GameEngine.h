#pragma once

// The engine object. So far it holds the hardware-exit requests: small
// request objects the platform raises (a reset, power, channel, data-screen
// or manual exit) and the frame loop reads. One static object of each kind
// exists for the whole run.
class GameEngine {
public:
  class HardwareExit {
  public:
    constexpr HardwareExit() = default;
    virtual ~HardwareExit() = default;
    HardwareExit(const HardwareExit&) = delete;
    HardwareExit& operator=(const HardwareExit&) = delete;

    virtual void Request() { mbRequested = true; }
    virtual bool IsRequested() const { return mbRequested; }

  private:
    bool mbRequested = false;
  };

  class HardwareExitReset : public HardwareExit {};
  class HardwareExitPower : public HardwareExit {};
  class HardwareExitChannel : public HardwareExit {};
  class HardwareExitDataScreen : public HardwareExit {};
  class HardwareExitManual : public HardwareExit {};

  // The engine's one reset request.
  static HardwareExitReset* GetHardwareExitReset();
};
