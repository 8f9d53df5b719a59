// Writes the sample game's sound files from a generated tone: a 16-bit
// wave file, a voice file (speex packets after a voice header, written
// through the voice type's own serialisation) and an audio file (Ogg
// Vorbis after an audio header); and its movie, a headless movie header.
// Usage: kUsage below.
#include "Platform/Movie/Bink.h"
#include "ToolMain.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "sound/SoundTypes.h"
#include "sound/VoiceData.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <speex/speex.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kTool = "soundtool";

const char kUsage[] =
    "usage: soundtool wav <output.wav> <seconds> <rate>\n"
    "       soundtool vox <output.vox> <seconds>\n"
    "       soundtool aud <output.aud> <seconds> <rate>\n"
    "       soundtool hmov <output.hmov> <frames> <rate> <width> <height> [alpha]\n"
    "\n"
    "wav   a 16-bit wave file of a falling tone, <rate> samples a second\n"
    "vox   a voice file of the tone (speex, narrow band, 8 kHz)\n"
    "aud   an audio file of the tone (Ogg Vorbis after an audio header)\n"
    "hmov  a headless movie of <frames> frames at <rate> a second (its planes\n"
    "      are computed when played), with an alpha plane if asked\n";

// Tones of up to ten minutes at up to 192 kHz, made in memory.
constexpr double kMostSeconds = 600.0;
// With kMostSeconds this caps a tone at 600 * 192000 = 115,200,000 samples, about 230 MB of 16-bit
// samples held in memory.
constexpr long kMostRate = 192000;

// Parses with strtod and needs the whole text used, so "2.5" gives 2.5 while "2.5s" throws because
// end points at 's'. The negated range test also rejects NaN, since any comparison with NaN is
// false.
double Seconds(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end || !(seconds > 0.0 && seconds <= kMostSeconds))
    throw toolmain::UsageError("<seconds> is a number above 0 and at most 600, not \"" + text + "\"");
  return seconds;
}

// A whole number from 1 to most.
uint32_t Whole(const std::string& text, const char* what, long most) {
  // Base 10, and the whole text must be used: "44100" gives 44100, while "", "0", "12x" and
  // anything above most throw.
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || value < 1 || value > most)
    throw toolmain::UsageError(std::string(what) + " is a whole number from 1 to " + std::to_string(most) + ", not \"" +
                               text + "\"");
  return uint32_t(value);
}

// A falling tone, quiet at both ends.
std::vector<int16_t> Tone(double seconds, int rate) {
  // The count is truncated, so 2.5 s at 8000 a second gives 20000 samples. sin(pi * i / n) is 0 at
  // the first sample and 1 halfway, which makes both ends quiet. The 9000 peak stays inside the
  // int16 range.
  const int64_t n = int64_t(seconds * rate);
  std::vector<int16_t> pcm(size_t(n > 0 ? n : 0));
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double envelope = std::sin(M_PI * double(i) / double(n));
    pcm[size_t(i)] = int16_t(9000.0 * envelope * std::sin(2.0 * M_PI * (440.0 - 100.0 * t) * t));
  }
  return pcm;
}

// A write that fails ends the run, naming the path (toolmain::WriteFile).
bool WriteBytes(const char* path, const std::string& bytes) {
  // Always answers true, so it can stand last in an && chain after an encoder's result.
  toolmain::WriteFile(path, bytes);
  return true;
}

// libsndfile writing into memory.
struct Memory {
  // bytes is the file so far, and pos is the offset libsndfile works at. pos may point past the
  // end after a seek.
  std::string bytes;
  sf_count_t pos = 0;
};
sf_count_t MemLength(void* user) { return sf_count_t(static_cast<Memory*>(user)->bytes.size()); }
// SEEK_SET adds nothing to offset. A target below 0 is held at 0, and one past the end is kept for
// the next write.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<Memory*>(user);
  sf_count_t target = offset + (whence == SEEK_CUR ? m->pos : whence == SEEK_END ? sf_count_t(m->bytes.size()) : 0);
  m->pos = target < 0 ? 0 : target;
  return m->pos;
}
// Copies at most what lies between pos and the end. At or past the end it copies 0 bytes.
sf_count_t MemRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  const sf_count_t left = sf_count_t(m->bytes.size()) - m->pos;
  const sf_count_t n = count < left ? count : (left > 0 ? left : 0);
  std::memcpy(ptr, m->bytes.data() + m->pos, size_t(n));
  m->pos += n;
  return n;
}
// Grows the string to pos + count, so a write after a seek back overwrites bytes in place. A write
// past the end fills the gap with zero bytes from resize.
sf_count_t MemWrite(const void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (size_t(m->pos + count) > m->bytes.size()) m->bytes.resize(size_t(m->pos + count));
  std::memcpy(m->bytes.data() + m->pos, ptr, size_t(count));
  m->pos += count;
  return count;
}
sf_count_t MemTell(void* user) { return static_cast<Memory*>(user)->pos; }

// Writes mono samples in the given format through the memory callbacks. The bytes are moved out
// only after sf_close, because closing can still write. It answers false if the file cannot be
// opened or not every sample was written.
bool Encode(const std::vector<int16_t>& pcm, int rate, int format, std::string& out) {
  Memory memory;
  SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (!file) return false;
  const bool ok = sf_write_short(file, pcm.data(), sf_count_t(pcm.size())) == sf_count_t(pcm.size());
  sf_close(file);
  out = std::move(memory.bytes);
  return ok;
}

// Narrow-band speex at 8000 a second and quality 8. The frame size comes from the encoder, not a
// constant.
bool MakeVox(const char* path, double seconds) {
  constexpr int kRate = 8000;
  void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_NB));
  int frame = 0, quality = 8;
  speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frame);
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  std::vector<int16_t> pcm = Tone(seconds, kRate);
  // Rounds up to whole frames, padding with zeros. With 160-sample frames, 20001 samples become
  // 20160.
  pcm.resize((pcm.size() + size_t(frame) - 1) / size_t(frame) * size_t(frame));
  SpeexBits bits;
  speex_bits_init(&bits);
  VoiceData voice;
  std::string packets;
  for (size_t at = 0; at < pcm.size(); at += size_t(frame)) {
    speex_bits_reset(&bits);
    speex_encode_int(encoder, pcm.data() + at, &bits);
    char packet[256];
    const int n = speex_bits_write(&bits, packet, sizeof packet);
    // Each packet's offset within the packet data is recorded before that packet is appended.
    voice.mPacketPositions.Append(int32_t(packets.size()));
    packets.append(packet, size_t(n));
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  // Taken from the padded count, so it can exceed the seconds asked for by less than one frame.
  voice.mLength = float(pcm.size()) / kRate;
  voice.mAllPacketsSize = int32_t(packets.size());
  voice.mPacketSamples = frame;
  voice.mSampleRate = kRate;
  voice.mMode = SPEEX_MODEID_NB;
  voice.mpPacketBuffer = new uint8_t[packets.size()];
  std::memcpy(voice.mpPacketBuffer, packets.data(), packets.size());
  // Plain, as the packets follow the header in the file.
  return WriteBytes(path, WriteRootToBytes(&voice, GetMetaClassDescription<VoiceData>(), false));
}

// The header's file name is the output's file name with its extension set to "wav". Its format
// describes 16-bit mono samples, so at 22050 a second it gives 44100 bytes a second with a block
// of 2.
bool MakeAud(const char* path, double seconds, int rate) {
  std::string ogg;
  if (!Encode(Tone(seconds, rate), rate, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ogg)) return false;
  AudioData header;
  header.mFilename = String(path).FileName();
  header.mFilename.SetExtension("wav");
  header.mLength = float(seconds);
  header.mFormat.mFormatTag = 1;
  header.mFormat.mChannels = 1;
  header.mFormat.mSamplesPerSec = uint32_t(rate);
  header.mFormat.mAvgBytesPerSec = uint32_t(rate) * 2;
  header.mFormat.mBlockAlign = 2;
  header.mFormat.mBitsPerSample = 16;
  // The serialised header comes first, then the Ogg Vorbis bytes straight after it.
  return WriteBytes(path, WriteRootToBytes(&header, GetMetaClassDescription<AudioData>(), false) + ogg);
}

// The first argument picks the kind. Each kind checks its argument count and extension before
// parsing numbers. Intrinsic meta operations are registered before any serialisation.
int Main(const toolmain::Args& args) {
  if (args.empty()) throw toolmain::UsageError("missing a kind of file");
  const std::string& kind = args[0];
  RegisterIntrinsicMetaOperations();
  bool ok = false;
  if (kind == "wav") {
    toolmain::ExpectCount(args, 4);
    toolmain::ExpectExtension(args[1], "a wave file's name", {".wav"});
    const int rate = int(Whole(args[3], "<rate>", kMostRate));
    std::string bytes;
    ok = Encode(Tone(Seconds(args[2]), rate), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, bytes) &&
         WriteBytes(args[1].c_str(), bytes);
  } else if (kind == "vox") {
    toolmain::ExpectCount(args, 3);
    toolmain::ExpectExtension(args[1], "a voice file's name", {".vox"});
    ok = MakeVox(args[1].c_str(), Seconds(args[2]));
  } else if (kind == "aud") {
    toolmain::ExpectCount(args, 4);
    toolmain::ExpectExtension(args[1], "an audio file's name", {".aud"});
    ok = MakeAud(args[1].c_str(), Seconds(args[2]), int(Whole(args[3], "<rate>", kMostRate)));
  } else if (kind == "hmov") {
    toolmain::ExpectCount(args, 6, 7);
    toolmain::ExpectExtension(args[1], "a movie's name", {".hmov"});
    // A seventh argument is accepted only when it is exactly "alpha".
    if (args.size() == 7 && args[6] != "alpha") throw toolmain::UsageError("unknown argument \"" + args[6] + "\"");
    plat::bink::MovieHeader header;
    // Each field is capped at INT32_MAX here. The library's own limits are checked by parsing the
    // written header back.
    header.mFrames = Whole(args[2], "<frames>", INT32_MAX);
    header.mRate = Whole(args[3], "<rate>", INT32_MAX);
    header.mWidth = Whole(args[4], "<width>", INT32_MAX);
    header.mHeight = Whole(args[5], "<height>", INT32_MAX);
    header.mbAlpha = args.size() == 7;
    const std::vector<uint8_t> bytes = plat::bink::WriteHeader(header);
    // Only a header the library accepts is written.
    if (!plat::bink::ParseHeader(bytes.data(), bytes.size(), header))
      throw toolmain::UsageError("the movie library refuses a movie of that size");
    ok = WriteBytes(args[1].c_str(), std::string(bytes.begin(), bytes.end()));
  } else {
    throw toolmain::UsageError("unknown kind of file \"" + kind + "\"");
  }
  // Every branch that reaches this line has already checked at least three arguments, so args[1]
  // is the output path.
  if (!ok) toolmain::Error("could not write " + args[1]);
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return toolmain::Run(argc, argv, {kTool, kUsage}, &Main); }
