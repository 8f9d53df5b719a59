#pragma once

// The engine's one platform object, reached through a global pointer. The
// class is declared here, below the console and the frame clock, because both
// call it; it holds so far only the operations they need, and the platform
// work adds the rest (the desktop implementation derives from it).
class Platform {
public:
  Platform() = default;
  virtual ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // True freezes game time for the frame (the frame delta becomes 0).
  virtual bool IsFrameTimeFrozen();
  // The debugger output; here the stand-in, stderr.
  virtual void DebugOutput(const char* text);

  // Formats into a 1024-byte buffer (longer output is cut to 1023
  // characters) and passes the text to DebugOutput.
  void PrintFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The global object, or null before the engine makes one.
  static Platform* GetInstance();
  static void SetInstance(Platform* platform);
};

// Platform::PrintFormatted on the global object; before one exists the text
// goes straight to the debugger-output stand-in (stderr).
void PlatformPrintFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
