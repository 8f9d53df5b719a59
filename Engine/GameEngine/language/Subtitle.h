#pragma once
// Subtitles. So far a stand-in (SubtitleStandIn.cpp) that records its
// calls.
class Subtitle {
public:
  // Ends every subtitle sequence.
  static void ResetSequences();
};
