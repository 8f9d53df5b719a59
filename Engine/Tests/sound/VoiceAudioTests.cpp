// Voice files against Debian's speex tools, audio files against oggenc,
// both through the headless sound library.
#include "meta/MetaStream.h"
#include "sound/SoundDataBackEnds.h"
#include "sound/SoundTestKit.h"
#include "sound/SoundTypes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <speex/speex.h>
#include <sys/stat.h>

namespace audio = plat::fmod;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class VoiceAudioTest : public soundtest::SoundFileTest {
protected:
  std::unique_ptr<VoiceData, void (*)(VoiceData*)> LoadVoice(const std::string& name) {
    auto* v = static_cast<VoiceData*>(LoadResourceObject(String(name.c_str()), GetMetaClassDescription<VoiceData>()));
    return {v, [](VoiceData* p) { GetMetaClassDescription<VoiceData>()->Delete(p); }};
  }
};

std::vector<int16_t> Decode(VoiceData& voice, VoiceDecoder& decoder, int64_t first, int64_t end) {
  std::vector<int16_t> out(size_t(end - first), 0x5555);
  voice.DecodeRange(decoder, first, end, out.data(), int32_t(out.size() * 2));
  return out;
}

// ---------------------------------------------------------------- voices

TEST_F(VoiceAudioTest, VoicesDecodeAsSpeexdecDoes) {
  // Qualities give packets of 6 bytes (never enciphered), 10 (one block
  // enciphered, two bytes left) and larger ones; 2.7 s reach packet 128.
  struct Case {
    int mode, quality;
  } cases[] = {{0, 0}, {0, 1}, {1, 8}, {2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " quality " + std::to_string(c.quality));
    const std::string name = "v" + std::to_string(c.mode) + std::to_string(c.quality) + ".vox";
    const auto facts = Oracle({"vox", Path(name), std::to_string(c.mode), "2.7", std::to_string(c.quality)});
    ASSERT_EQ(facts.size(), 3u);
    auto voice = LoadVoice(name);
    ASSERT_TRUE(voice);
    EXPECT_TRUE(voice->mbEncrypted);
    EXPECT_EQ(voice->GetPacketCount(), facts[0]);
    EXPECT_EQ(voice->mPayloadOffset, facts[2]);
    VoiceDecoder decoder;
    voice->CreateDecoder(decoder);
    const int64_t total = int64_t(voice->GetPacketCount()) * voice->mPacketSamples;
    const auto pcm = Decode(*voice, decoder, 0, total);

    const std::string refBytes = ReadAll(Path(name) + ".ref");
    std::vector<int16_t> ref(refBytes.size() / 2);
    std::memcpy(ref.data(), refBytes.data(), ref.size() * 2);
    ASSERT_GT(ref.size(), total / 2u);
    // speexdec leaves out the encoder's look-ahead at the start.
    int64_t aligned = -1;
    for (int64_t k = 0; k <= 2 * voice->mPacketSamples && aligned < 0; ++k) {
      const size_t n = std::min<size_t>(ref.size(), size_t(total - k));
      if (std::equal(ref.begin(), ref.begin() + n, pcm.begin() + k)) aligned = k;
    }
    EXPECT_GE(aligned, 0) << "no start at which the decodings agree";

    // Any chunking of consecutive reads decodes the same samples.
    std::mt19937 random(c.mode * 11 + c.quality);
    VoiceDecoder chunked;
    voice->CreateDecoder(chunked);
    std::vector<int16_t> joined;
    for (int64_t at = 0; at < total;) {
      const int64_t n = std::min<int64_t>(total - at, 1 + random() % 900);
      const auto part = Decode(*voice, chunked, at, at + n);
      joined.insert(joined.end(), part.begin(), part.end());
      at += n;
    }
    EXPECT_TRUE(joined == pcm);
  }
}

TEST_F(VoiceAudioTest, ReadsDecodeOnlyTheirPacketsAndResetOnJumps) {
  Oracle({"vox", Path("count.vox"), "0", "1", "4", "plain"});
  auto voice = LoadVoice("count.vox");
  ASSERT_TRUE(voice);
  VoiceDecoder decoder;
  voice->CreateDecoder(decoder);
  VoiceDecoder reference;
  voice->CreateDecoder(reference);
  const auto whole = Decode(*voice, reference, 0, 1120);

  uint64_t decoded = VoiceData::DecodedPacketCount(), resets = VoiceData::DecoderResetCount();
  auto step = [&](int64_t first, int64_t end, uint64_t packets, uint64_t jumps, const char* what) {
    SCOPED_TRACE(what);
    const auto pcm = Decode(*voice, decoder, first, end);
    EXPECT_EQ(VoiceData::DecodedPacketCount() - decoded, packets);
    EXPECT_EQ(VoiceData::DecoderResetCount() - resets, jumps);
    decoded = VoiceData::DecodedPacketCount();
    resets = VoiceData::DecoderResetCount();
    return pcm;
  };
  auto a = step(100, 900, 6, 0, "samples 100-900: packets 0 to 5, the ends through the cache");
  EXPECT_TRUE(std::equal(a.begin(), a.end(), whole.begin() + 100));
  auto b = step(900, 960, 0, 0, "the rest of packet 5 comes from the cache");
  EXPECT_TRUE(std::equal(b.begin(), b.end(), whole.begin() + 900));
  step(960, 1120, 1, 0, "packet 6 follows without a reset");
  step(0, 100, 1, 1, "a backward jump resets the decoder");

  // Whatever was decoded before, a jump decodes what a fresh decoder reads
  // straight from the packet jumped to: forward (from packet 0 to 20) as
  // well as back (from 23 to 10). The fresh decoder's packets must not
  // answer the jump from the shared cache.
  auto fresh = [&](int64_t first, int64_t end) {
    VoiceDecoder clean;
    voice->CreateDecoder(clean);
    auto pcm = Decode(*voice, clean, first, end);
    VoiceData::ForgetDecodeCache(voice.get());
    decoded = VoiceData::DecodedPacketCount();
    resets = VoiceData::DecoderResetCount();
    return pcm;
  };
  const auto ahead = fresh(3200, 3840);
  EXPECT_TRUE(step(3200, 3840, 4, 1, "a forward jump resets the decoder") == ahead);
  const auto back = fresh(1600, 1920);
  EXPECT_TRUE(step(1600, 1920, 2, 1, "a backward jump decodes as a fresh decoder") == back);
}

// Why a jump starts from a new speex state and not from the library's
// SPEEX_RESET_STATE: that reset leaves part of the decoder's memory as it
// was, so the same packets decode differently after it depending on what
// was decoded before. A jump, and a read next to another voice's, must
// decode the same samples whatever came before.
TEST_F(VoiceAudioTest, AJumpDecodesTheSameWhateverCameBefore) {
  Oracle({"vox", Path("history.vox"), "0", "1", "4", "plain"});
  auto voice = LoadVoice("history.vox");
  ASSERT_TRUE(voice);
  const int32_t p = voice->mPacketSamples;
  ASSERT_EQ(p, 160);

  // The library's reset after two different histories.
  auto afterReset = [&](int32_t from, int32_t to) {
    VoiceDecoder decoder;
    voice->CreateDecoder(decoder);
    std::vector<int16_t> pcm(static_cast<size_t>(p));
    for (int32_t i = from; i < to; ++i) voice->DecodePacket(decoder, i, pcm.data());
    speex_decoder_ctl(decoder.mpState, SPEEX_RESET_STATE, nullptr);
    std::vector<int16_t> out;
    for (int32_t i = 30; i < 34; ++i) {
      voice->DecodePacket(decoder, i, pcm.data());
      out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
  };
  EXPECT_NE(afterReset(0, 6), afterReset(10, 20)) << "the library's reset forgets what came before";

  // The engine's jumps to packet 30, from those two histories and from none.
  auto jump = [&](int64_t from, int64_t to) {
    VoiceDecoder decoder;
    voice->CreateDecoder(decoder);
    if (to > from) Decode(*voice, decoder, from, to);
    auto pcm = Decode(*voice, decoder, 30 * p, 34 * p);
    VoiceData::ForgetDecodeCache(voice.get());
    return pcm;
  };
  const auto fresh = jump(0, 0);
  EXPECT_TRUE(jump(0, 6 * p) == fresh);
  EXPECT_TRUE(jump(10 * p, 20 * p) == fresh);

  // Another voice's read between two reads of this one takes the shared
  // cache; this voice still goes on from the packet it decoded last (read
  // one ends in packet 3, read two starts inside packet 4).
  auto other = LoadVoice("history.vox");
  ASSERT_TRUE(other);
  VoiceDecoder otherDecoder;
  other->CreateDecoder(otherDecoder);
  auto twoReads = [&](bool between) {
    VoiceDecoder decoder;
    voice->CreateDecoder(decoder);
    Decode(*voice, decoder, 0, 500);
    if (between) Decode(*other, otherDecoder, 1000, 1100);
    const uint64_t resets = VoiceData::DecoderResetCount();
    auto pcm = Decode(*voice, decoder, 650, 900);
    EXPECT_EQ(VoiceData::DecoderResetCount(), resets) << (between ? "with" : "without") << " the other voice";
    VoiceData::ForgetDecodeCache(nullptr);
    return pcm;
  };
  EXPECT_TRUE(twoReads(true) == twoReads(false));
}

TEST_F(VoiceAudioTest, HeadersThatDoNotFitTheirFileLoadNothing) {
  const std::string payload(64, 'p');
  std::string hex;
  for (size_t i = 0; i < payload.size(); ++i) hex += "70";
  struct Case {
    const char* what;
    std::vector<std::string> values; // encrypted length rate mode samples allsize positions
    bool loads;
  } cases[] = {
      {"a usable header", {"0", "0.04", "8000", "0", "160", "64", "0,20,40"}, true},
      {"mode 3", {"0", "0.04", "8000", "3", "160", "64", "0,20,40"}, false},
      {"mode -1", {"0", "0.04", "8000", "-1", "160", "64", "0,20,40"}, false},
      {"rate 0", {"0", "0.04", "0", "0", "160", "64", "0,20,40"}, false},
      // The decoder's frame size replaces the stored packet size, and an
      // empty packet holds nothing: such headers are read.
      {"no samples per packet", {"0", "0.04", "8000", "0", "0", "64", "0,20,40"}, true},
      {"a negative packet size", {"0", "0.04", "8000", "0", "-5", "64", "0,20,40"}, true},
      {"two equal positions", {"0", "0.04", "8000", "0", "160", "64", "0,20,20"}, true},
      {"an empty last packet", {"0", "0.04", "8000", "0", "160", "64", "0,20,64"}, true},
      {"not from 0", {"0", "0.04", "8000", "0", "160", "64", "4,20,40"}, true},
      {"no packets", {"0", "0.04", "8000", "0", "160", "64", ""}, false},
      {"not ascending", {"0", "0.04", "8000", "0", "160", "64", "0,40,20"}, false},
      {"a packet past the payload", {"0", "0.04", "8000", "0", "160", "64", "0,20,65"}, false},
      {"a negative payload size", {"0", "0.04", "8000", "0", "160", "-1", "0"}, false},
      {"more payload than the file", {"0", "0.04", "8000", "0", "160", "65", "0,20,40"}, false},
      {"a stream just under 2^31 bytes", {"0", "67108.86", "16000", "0", "160", "64", "0,20,40"}, true},
      {"a stream of 2^31 bytes", {"0", "67108.864", "16000", "0", "160", "64", "0,20,40"}, false},
      // Rate times length past any integer: refused before it becomes one.
      {"a length of 1e30 s", {"0", "1e30", "8000", "0", "160", "64", "0,20,40"}, false},
      {"a negative length", {"0", "-1", "8000", "0", "160", "64", "0,20,40"}, false},
  };
  int n = 0;
  std::map<std::string, std::string> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "h" + std::to_string(n++) + ".vox";
    files[c.what] = name;
    std::vector<std::string> args = {"voxbytes", Path(name)};
    args.insert(args.end(), c.values.begin(), c.values.end());
    args.push_back(hex);
    Oracle(args);
    EXPECT_EQ(bool(LoadVoice(name)), c.loads);
    // A refused header is named, not dropped in silence.
    EXPECT_EQ(mConsole.Has("Unable to read \"" + name + "\": a voice header that does not fit the file."), !c.loads);
  }
  // Decoding such a header: the frame size comes from the decoder, and
  // the empty packet decodes to silence.
  auto odd = LoadVoice(files["no samples per packet"]);
  ASSERT_TRUE(odd);
  VoiceDecoder decoder;
  odd->CreateDecoder(decoder);
  EXPECT_EQ(odd->mPacketSamples, 160);
  auto empty = LoadVoice(files["two equal positions"]);
  ASSERT_TRUE(empty);
  VoiceDecoder emptyDecoder;
  empty->CreateDecoder(emptyDecoder);
  std::vector<int16_t> pcm(160, 0x1234);
  EXPECT_EQ(empty->DecodePacket(emptyDecoder, 1, pcm.data()), 320);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));

  // The size is worked out only for a product below the limit.
  VoiceData header;
  header.mSampleRate = 8000;
  header.mLength = 2.5f;
  EXPECT_EQ(header.GetVirtualSize(), 40000);
  for (float length : {1e30f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    header.mLength = length;
    EXPECT_EQ(header.GetVirtualSize(), -1) << length;
  }
}

TEST_F(VoiceAudioTest, VoicesOpenAsRawStreamsOfTheirLength) {
  // 0.4 s opens as a sample, 0.6 s as a stream; 2.5 s at 16 kHz is 80,000
  // bytes; every byte is decoded by the voice's own callbacks.
  Oracle({"vox", Path("short.vox"), "0", "0.4", "4", "plain"});
  Oracle({"vox", Path("long.vox"), "1", "2.5", "4", "plain"});
  audio::standin::EnableCallLog(true);
  Handle<SoundData> shortVoice(String("short.vox")), longVoice(String("long.vox"));
  audio::Sound* a = shortVoice.GetObject()->GetSound();
  audio::Sound* b = longVoice.GetObject()->GetSound();
  ASSERT_TRUE(a && b);
  const auto log = audio::standin::CallLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "System::createSound short.vox"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "System::createStream long.vox"), log.end());
  // The library's size is the voice's (whole frames of its virtual size).
  auto* impl = static_cast<SoundDataVoxImpl*>(longVoice.GetObject()->mpImpl);
  const int64_t size = impl->mpVoiceData->GetVirtualSize();
  unsigned bytes = 0;
  EXPECT_EQ(b->getLength(&bytes, audio::TIMEUNIT_PCMBYTES), audio::OK);
  EXPECT_EQ(int64_t(bytes), size & ~int64_t(1));
  EXPECT_FLOAT_EQ(longVoice.GetObject()->GetLength(), impl->mpVoiceData->mLength);
  Oracle({"voxbytes", Path("exact.vox"), "0", "2.5", "16000", "1", "320", "64", "0,20,40", std::string(128, '7')});
  EXPECT_EQ(LoadVoice("exact.vox")->GetVirtualSize(), 80000);

  // Reads past the end give silence and the full size.
  std::vector<int16_t> tail(400, 0x1234);
  unsigned read = 0;
  const unsigned end = unsigned(impl->mpVoiceData->GetPacketCount() * impl->mpVoiceData->mPacketSamples * 2);
  SoundDataVoxImpl::FileSeek(impl, end - 200, nullptr);
  EXPECT_EQ(SoundDataVoxImpl::FileRead(impl, tail.data(), 800, &read, nullptr), audio::OK);
  EXPECT_EQ(read, 800u);
  EXPECT_TRUE(std::all_of(tail.begin() + 100, tail.end(), [](int16_t s) { return s == 0; }));
  EXPECT_EQ(impl->mPosition, int32_t(end + 600));
}

TEST_F(VoiceAudioTest, AFailedCreateFreesTheHandOffForTheNextVoice) {
  Oracle({"vox", Path("one.vox"), "0", "0.6", "4", "plain"});
  Oracle({"vox", Path("two.vox"), "0", "0.6", "4", "plain"});
  audio::standin::ScriptFailure("createStream", 1, audio::ERR_MEMORY);
  EXPECT_EQ(Handle<SoundData>(String("one.vox")).GetObject()->GetSound(), nullptr);
  EXPECT_TRUE(mConsole.Has("SoundDataVoxImpl::OpenFailed to create one.vox"));
  EXPECT_EQ(SoundDataVoxImpl::PendingOpen(), nullptr);
  EXPECT_NE(Handle<SoundData>(String("two.vox")).GetObject()->GetSound(), nullptr);
}

TEST_F(VoiceAudioTest, AVoiceCopyOwnsNoFile) {
  Oracle({"vox", Path("copy.vox"), "0", "0.2", "4", "plain"});
  auto voice = LoadVoice("copy.vox");
  ASSERT_TRUE(voice);
  VoiceDecoder decoder;
  voice->CreateDecoder(decoder);
  ASSERT_NE(voice->mpFile, nullptr);
  {
    VoiceData copy(*voice);
    EXPECT_EQ(copy.mpFile, nullptr);
    EXPECT_EQ(copy.mpPacketBuffer, nullptr);
    EXPECT_EQ(copy.mPacketPositions.mSize, voice->mPacketPositions.mSize);
  }
  // The original still reads its file.
  VoiceDecoder again;
  voice->CreateDecoder(again);
  const auto pcm = Decode(*voice, again, 0, 1600);
  EXPECT_TRUE(std::any_of(pcm.begin(), pcm.end(), [](int16_t s) { return s != 0; }));
}

// ---------------------------------------------------------------- audio

TEST_F(VoiceAudioTest, AudioFilesOpenAfterTheirOwnHeaders) {
  // Two headers of different lengths (the source name is in them).
  const auto first = Oracle({"aud", Path("theme.aud"), "1.5", "22050", "t.wav"});
  const auto second = Oracle({"aud", Path("other.aud"), "0.5", "11025", "a/much/longer/source/name.wav"});
  ASSERT_EQ(first.size(), 2u);
  ASSERT_NE(first[0], second[0]);
  for (const auto& [name, facts] : {std::pair{"theme.aud", first}, std::pair{"other.aud", second}}) {
    SCOPED_TRACE(name);
    Handle<SoundData> data{String(name)};
    audio::Sound* sound = data.GetObject()->GetSound();
    ASSERT_NE(sound, nullptr);
    unsigned frames = 0;
    sound->getLength(&frames, audio::TIMEUNIT_PCM);
    EXPECT_EQ(long(frames), facts[1]);
    auto* impl = static_cast<SoundDataAudImpl*>(data.GetObject()->mpImpl);
    ASSERT_NE(impl->mpAudioData, nullptr);
    EXPECT_EQ(impl->mpAudioData->mPayloadOffset, facts[0]);
    EXPECT_EQ(impl->mpAudioData->mFormat.mExtraSize, 18);
    EXPECT_EQ(impl->mpAudioData->mFormat.mFormatTag, 0x674F);
    EXPECT_EQ(impl->mpAudioData->mPayloadSize, long(ReadAll(Path(name)).size()) - facts[0]);
  }
  // A header cut short opens nothing, and its reader names the file.
  std::ofstream(Path("cut.aud"), std::ios::binary) << ReadAll(Path("theme.aud")).substr(0, 12);
  Handle<SoundData> cut{String("cut.aud")};
  ASSERT_NE(cut.GetObject(), nullptr);
  EXPECT_EQ(cut.GetObject()->GetSound(), nullptr);
  EXPECT_TRUE(mConsole.Has("Unable to read \"cut.aud\""));
}

TEST_F(VoiceAudioTest, HeaderRewritesKeepThePayloadAndTheAccess) {
  const auto facts = Oracle({"aud", Path("theme.aud"), "0.5", "11025", "t.wav"});
  const std::string before = ReadAll(Path("theme.aud"));
  const std::string payload = before.substr(size_t(facts[0]));
  ::chmod(Path("theme.aud").c_str(), 0444);
  auto* data = static_cast<AudioData*>(LoadResourceObject(String("theme.aud"), GetMetaClassDescription<AudioData>()));
  ASSERT_NE(data, nullptr);
  data->mFilename = "a longer source name.wav";
  EXPECT_EQ(PerformMetaOperation(data, GetMetaClassDescription<AudioData>(), nullptr, 29, nullptr), eMetaOpDone);
  const std::string after = ReadAll(Path("theme.aud"));
  EXPECT_EQ(data->mPayloadOffset, int32_t(after.size() - payload.size()));
  EXPECT_EQ(after.substr(size_t(data->mPayloadOffset)), payload);
  struct stat st {};
  ::stat(Path("theme.aud").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // The placeholders are written as 0, just before the payload.
  EXPECT_EQ(after.substr(size_t(data->mPayloadOffset) - 8, 8), std::string(8, '\0'));
  delete data;
  auto* reread = static_cast<AudioData*>(LoadResourceObject(String("theme.aud"), GetMetaClassDescription<AudioData>()));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->mFilename, "a longer source name.wav");
  // A rewrite that cannot read its payload leaves the file as it is.
  reread->mPayloadOffset = int32_t(after.size()) + 1;
  EXPECT_EQ(PerformMetaOperation(reread, GetMetaClassDescription<AudioData>(), nullptr, 29, nullptr), eMetaOpFailed);
  EXPECT_EQ(ReadAll(Path("theme.aud")), after);
  delete reread;

  // The voice type rewrites the same way.
  Oracle({"vox", Path("w.vox"), "0", "0.3", "4", "plain"});
  const std::string voiceBefore = ReadAll(Path("w.vox"));
  auto voice = LoadVoice("w.vox");
  ASSERT_TRUE(voice);
  const std::string packets = voiceBefore.substr(size_t(voice->mPayloadOffset));
  voice->mLength = 0.25f;
  EXPECT_TRUE(voice->RewriteHeader());
  EXPECT_EQ(ReadAll(Path("w.vox")).substr(size_t(voice->mPayloadOffset)), packets);
  EXPECT_FLOAT_EQ(LoadVoice("w.vox")->mLength, 0.25f);

  // A folder that takes no new file (read-only here, as a full one would):
  // the file stays as it was, and the line of its header stream names it.
  const std::string rewritten = ReadAll(Path("w.vox"));
  voice->mLength = 0.5f;
  ASSERT_EQ(::chmod(mTemp.Path().c_str(), 0555), 0);
  {
    filetest::NoPermissionOverride restricted;
    mConsole.Clear();
    EXPECT_FALSE(voice->RewriteHeader());
    EXPECT_EQ(metatest::CountLines(mConsole, "MetaStream::Close: Unable to open for writing \"w.vox\".\n"), 1);
  }
  ASSERT_EQ(::chmod(mTemp.Path().c_str(), 0755), 0);
  EXPECT_EQ(ReadAll(Path("w.vox")), rewritten);
}

} // namespace
