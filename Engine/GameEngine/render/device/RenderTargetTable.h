#pragma once
// The 34 numbered full-screen targets of the after effects (ids 0 to 33):
// each id has its size and format kind, and takes a pooled render target
// when first drawn or read. An entry can be double-buffered for ping-pong
// passes: it then holds a second target, draws into the current one and
// reads the previous one. Main thread only.
#include <cstdint>
#include <map>

class Z7RenderTarget;
class Z7Texture;

struct RenderTargetEntry {
  int32_t mId = 0;
  Z7RenderTarget* mpTarget = nullptr;
  Z7RenderTarget* mpSecond = nullptr;   // while double-buffered
  Z7RenderTarget* mpCurrent = nullptr;  // drawn into while double-buffered
  Z7RenderTarget* mpPrevious = nullptr; // last drawn, read by the effects
  bool mbWritten = false;
  uint32_t mWidth = 0, mHeight = 0;

  // Double-buffers the entry: a second target (after giving back an old
  // one); with bit 0 of the mode the first target is current, else the
  // second, with the first as the previous one. False when no second
  // target can be had.
  static bool AllocSecond(RenderTargetEntry& entry, int mode);
  // Gives the second target back and forgets current and previous.
  static void ReleaseSecond(RenderTargetEntry& entry);
  // The current target becomes the previous one and the other one current;
  // false when the entry is not double-buffered.
  static bool Swap(RenderTargetEntry& entry);
  // The target to draw into: the current one while double-buffered.
  static Z7RenderTarget* GetCurrent(const RenderTargetEntry& entry);
};

struct RenderTargetTable {
  static constexpr int32_t kLastId = 33;
  // The pass table's "nothing bound" input: no entry, no texture.
  static constexpr int32_t kUnboundId = 35;
  static constexpr int kSubstitutionCount = 10;

  // Empties the table and makes the 34 entries with their sizes.
  static void Reset();
  // The sizes from the back buffer: W x H except the blur chain (the glow
  // size and its halves), the shadow maps (1024 squares) and the
  // half-size depth and occlusion targets.
  static void SetSizes();
  static RenderTargetEntry& GetEntry(int32_t id);
  static bool EnsureTarget(int32_t id);
  // The current target's texture; null above id 33 or without a target.
  static Z7Texture* GetTexture(int32_t id);
  // What a screen-space effect reads: the previous target when there is
  // one, else the current; id 0 gives way to a set substitution switch.
  static Z7Texture* GetInputTexture(int32_t id);
  static void ReleaseAll();
  // Gives back the targets only the frame's after effects use.
  static void ReleaseTransient(bool swapMainFirst);
  static void SwapMain(bool swap);
  static void ClearWrittenFlags();
  static bool BeginFrame();
  static void EndFrame();
  static bool EnsureDoubleBuffered(int32_t id, int mode);
  static void EndDoubleBuffered(int32_t id);
  // The texel size the screen-space effects read, from the id's target.
  static void SetTexelSize(int32_t id);
  static void GetTexelSize(float& u, float& v);
  // 512 when the back buffer's larger side is at least 1028, 256 from 516,
  // else 128.
  static void GetGlowSize(uint32_t& width, uint32_t& height);
  // The format kind the id's targets take.
  static int GetKind(int32_t id);

  // The after-effect renderer's input substitution switches: while one is
  // set, id 0 reads the glow map, the 2D-shadow texture or a shadow map.
  static bool* Substitutions();
  static std::map<int32_t, RenderTargetEntry>& Entries();
};
