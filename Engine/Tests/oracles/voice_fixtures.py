#!/usr/bin/env python3
"""Voice ("vox") and audio ("aud") files made with Debian's speex and
vorbis tools, written from the layouts alone, as test oracles.

  voice_fixtures.py vox OUT MODE SECONDS QUALITY [plain]
      MODE 0, 1 or 2 (narrow, wide, ultra-wide band at 8, 16, 32 kHz).
      A deterministic wav is encoded by speexenc (one frame per packet); the
      Ogg pages are taken apart and the speex packets written after a
      VoiceData header; packets 0, 64, 128, ... are enciphered (their whole
      8-byte blocks, with the project's key) unless "plain". OUT.ref gets
      speexdec's decoding of the same packets (raw PCM16). Prints
      "packets N bytes B offset O" (O: the header's length).
  voice_fixtures.py aud OUT SECONDS RATE NAME
      An Ogg Vorbis file by oggenc after an AudioData header whose source
      name is NAME. Prints "offset O frames F".
  voice_fixtures.py voxbytes OUT ENCRYPTED LENGTH RATE MODE SAMPLES ALLSIZE POS,POS,... [PAYLOADHEX]
      A header of exactly these values, then the payload bytes.

VoiceData header (one meta stream, class blocked): mbEncrypted (bool),
mLength (float), mAllPacketsSize, mPacketSamples, mSampleRate, mMode (int),
mPacketPositions (DCArray<int>, in a block). AudioData: mFilename (String,
in a block), mLength (float), then channels, bits per sample (u16), samples
per second, average bytes per second (u32), block align, format tag (u16)
and two int 0.
"""
import os
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_fixtures as af  # noqa: E402
import kzarch_writer as kz  # noqa: E402
import metastream as ms  # noqa: E402
import metastream_fixtures as fx  # noqa: E402

INT, FLOAT, BOOL, TEXT, U16, U32 = fx.Scalar("i"), fx.Scalar("f"), fx.Bool(), fx.Text(), fx.Scalar("H"), fx.Scalar("I")
VOICE = fx.Class("class VoiceData", [
    ("mbEncrypted", BOOL, False), ("mLength", FLOAT, False), ("mAllPacketsSize", INT, False),
    ("mPacketSamples", INT, False), ("mSampleRate", INT, False), ("mMode", INT, False),
    ("mPacketPositions", fx.DCArray(INT), False)])
AUDIO = fx.Class("class AudioData", [("mFilename", TEXT, False), ("mLength", FLOAT, False)])

RATES = [8000, 16000, 32000]
FRAMES = [160, 320, 640]
BAND = ["--narrowband", "--wideband", "--ultra-wideband"]


def ogg_packets(data):
    """The packets of an Ogg stream with one logical stream, in order."""
    packets, current, pos = [], b"", 0
    while pos < len(data):
        assert data[pos:pos + 4] == b"OggS", "not an Ogg page"
        nseg = data[pos + 26]
        lacing = data[pos + 27:pos + 27 + nseg]
        body = pos + 27 + nseg
        for lace in lacing:
            current += data[body:body + lace]
            body += lace
            if lace < 255:
                packets.append(current)
                current = b""
        pos = body
    return packets


def voice_header(encrypted, length, all_size, samples, rate, mode, positions):
    w = ms.Writer()
    VOICE.write(w, [encrypted, length, all_size, samples, rate, mode, positions])
    return w.stream()


def encipher_packets(packets):
    cipher = kz.Cipher(kz.project_key())
    out = []
    for i, p in enumerate(packets):
        if i % 64 == 0 and len(p) > 8:
            k = len(p) - len(p) % 8
            p = cipher.encrypt(p[:k]) + p[k:]
        out.append(p)
    return out


def write_wav(folder, rate, frames):
    """A mono 16-bit wav of the deterministic signal; its path."""
    wav = os.path.join(folder, "in.wav")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(af.signal(rate, 1, frames))
    return wav


def make_vox(out, mode, seconds, quality, plain):
    rate, frame = RATES[mode], FRAMES[mode]
    with tempfile.TemporaryDirectory() as tmp:
        wav = write_wav(tmp, rate, int(seconds * rate))
        spx = os.path.join(tmp, "in.spx")
        subprocess.run(["speexenc", BAND[mode], "--quality", str(quality), "--nframes", "1", wav, spx],
                       check=True, capture_output=True)
        subprocess.run(["speexdec", spx, out + ".ref"], check=True, capture_output=True)
        with open(spx, "rb") as f:
            packets = ogg_packets(f.read())[2:]  # after the header and the comments
    positions, pos = [], 0
    for p in packets:
        positions.append(pos)
        pos += len(p)
    stored = packets if plain else encipher_packets(packets)
    header = voice_header(not plain, len(packets) * frame / rate, pos, frame, rate, mode, positions)
    with open(out, "wb") as f:
        f.write(header + b"".join(stored))
    print("packets %d bytes %d offset %d" % (len(packets), pos, len(header)))


def make_aud(out, seconds, rate, name):
    frames = int(seconds * rate)
    with tempfile.TemporaryDirectory() as tmp:
        wav = write_wav(tmp, rate, frames)
        ogg = os.path.join(tmp, "in.ogg")
        subprocess.run(["oggenc", "-Q", "-o", ogg, wav], check=True, capture_output=True)
        with open(ogg, "rb") as f:
            payload = f.read()
    w = ms.Writer()
    AUDIO.write(w, [name, seconds])
    for fmt, v in (("H", 1), ("H", 16), ("I", rate), ("I", rate * 2), ("H", 2), ("H", 0x674F), ("i", 0), ("i", 0)):
        w.scalar(fmt, v)
    header = w.stream()
    with open(out, "wb") as f:
        f.write(header + payload)
    print("offset %d frames %d" % (len(header), frames))


def main(argv):
    if argv[1] == "vox":
        make_vox(argv[2], int(argv[3]), float(argv[4]), int(argv[5]), len(argv) > 6 and argv[6] == "plain")
    elif argv[1] == "aud":
        make_aud(argv[2], float(argv[3]), int(argv[4]), argv[5])
    elif argv[1] == "voxbytes":
        out, enc, length, rate, mode, samples, all_size = argv[2], argv[3] == "1", float(argv[4]), *map(
            int, argv[5:9])
        positions = [int(p) for p in argv[9].split(",") if p]
        payload = bytes.fromhex(argv[10]) if len(argv) > 10 else b""
        header = voice_header(enc, length, all_size, samples, rate, mode, positions)
        with open(out, "wb") as f:
            f.write(header + payload)
        print("offset %d" % len(header))
    else:
        raise SystemExit("unknown command " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
