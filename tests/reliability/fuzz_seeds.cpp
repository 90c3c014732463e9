// Well-formed inputs for the fuzzers to start from: a valid file of each kind, key scripts and
// command lines an operator would type, and tone programs that start every receive function.
#include <cstring>
#include <string>

#include "reliability/fuzz_inputs.h"

namespace morvik::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Word(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes BlockHeader(unsigned segment, unsigned offset, unsigned length) {
  Bytes b{0xFD};
  Word(b, segment);
  Word(b, offset);
  Word(b, length);
  return b;
}

// A 65,542-byte SSTV picture: a grey ramp across the screen.
Bytes StvPicture() {
  Bytes b = BlockHeader(0xA000, 0, 0xFFFF);
  for (int i = 0; i < 65535; ++i) b.push_back(static_cast<std::uint8_t>(i < 64000 ? (i % 320) * 61 / 320 : 0));
  return b;
}

// A 131,072-byte fax picture: four sections of a strip block file and zeros; the strips hold
// vertical bars of every attribute.
Bytes FaxPicture() {
  Bytes b;
  for (int k = 0; k < 4; ++k) {
    Bytes section = BlockHeader(0, 0x36, 31144);
    Word(section, 512);
    Word(section, 120);
    for (int row = 0; row < 120; ++row)
      for (int plane = 0; plane < 4; ++plane)
        for (int byte = 0; byte < 64; ++byte) {
          const int attribute = (byte / 4 + k) % 16;
          section.push_back((attribute >> plane & 1) ? 0xFF : 0x00);
        }
    section.resize(32768, 0);
    b.insert(b.end(), section.begin(), section.end());
  }
  return b;
}

// Tone program steps (see ReceiveAudioInput): frequency code 900 + 10 Hz a step.
constexpr std::uint8_t kSync = 30, kBlack = 60, kMidGrey = 100, kWhite = 140, kMark = 254, kRepeat = 255;
constexpr std::uint8_t kForm11025Tones = 2 * 8 + 2;  // tones, 11,025 Hz

struct Tones {
  Bytes b;
  Tones(std::uint8_t key_index, std::uint8_t form = kForm11025Tones) : b{key_index, form} {}
  Tones& Add(std::uint8_t f, std::uint8_t d) {
    b.push_back(f);
    b.push_back(d);
    return *this;
  }
  // A tone of `ms` milliseconds as steps of at most 128 ms.
  Tones& Hold(std::uint8_t f, int ms) {
    for (; ms > 128; ms -= 128) Add(f, 127);
    return ms > 0 ? Add(f, static_cast<std::uint8_t>(ms - 1)) : *this;
  }
  Tones& Repeat(int times) {
    for (; times > 256; times -= 256) Add(kRepeat, 255);
    return times > 0 ? Add(kRepeat, static_cast<std::uint8_t>(times - 1)) : *this;
  }
};

// Most seeds hold the first lines of a picture only: long recordings make slow runs, and the
// fuzzer lengthens a picture by raising a repeat count.
constexpr int kSeedLines = 40;

// Line-synced SSTV: a sync and a mid-grey scan of the mode's line time.
Bytes SstvLines(std::uint8_t key_index, int sync_ms, int scan_ms, int lines = kSeedLines) {
  return Tones(key_index).Add(kMark, 0).Hold(kSync, sync_ms).Hold(kMidGrey, scan_ms).Repeat(lines - 1).b;
}

Bytes MorvikFax(std::uint8_t key_index, bool start_signal, int lines = kSeedLines) {
  Tones t(key_index);
  if (start_signal) t.Add(kMark, 0).Hold(kWhite, 2).Hold(kBlack, 2).Repeat(1219);          // 5 s
  t.Add(kMark, 0).Hold(kSync, 5).Hold(kWhite, 262).Repeat(19);                               // phasing
  t.Add(kMark, 0).Hold(kSync, 5).Hold(kMidGrey, 131).Hold(kWhite, 131).Repeat(lines - 1);  // picture
  return t.b;
}

}  // namespace

std::vector<Bytes> SeedInputs(const std::string& target) {
  if (target == "key_script")
    return {Text("1{+60}a"), Text("S2Sdemo{enter}qq"), Text("{{}{f1}{+0.5}x{esc}{BS}{tab}{space}{up}"),
            Text("L{+1e-3}name{enter}{+}"), Text("{f11}")};
  if (target == "command_line") {
    const char args1[] = "--headless\0--keys\0" "1{+60}a\0W1XYZ";
    const char args2[] = "--port=3BC\0--time\0" "12:30:00\0--speed\0" "1.5\0--clock-ppm=-20";
    const char args3[] = "--rx\0x.wav\0--\0--tx\0\xC3\x9Cmlaut";
    return {Bytes(args1, args1 + sizeof args1 - 1), Bytes(args2, args2 + sizeof args2 - 1),
            Bytes(args3, args3 + sizeof args3 - 1), Text("--tx-rate=8000")};
  }
  if (target == "block_file") {
    Bytes strip = BlockHeader(0, 0x36, 31144);
    strip.resize(7 + 31144, 0x11);
    Bytes chunk = BlockHeader(0x6000, 0, 5120);
    chunk.resize(7 + 100, 0x22);  // shorter than its length word
    return {strip, chunk, StvPicture(), Bytes{0xFD, 0, 0}};
  }
  if (target == "stv_file") {
    Bytes plain{0};
    const Bytes picture = StvPicture();
    plain.insert(plain.end(), picture.begin(), picture.end());
    // C, then W: the contrast stretch; S with a name; R and moves of the repair.
    Bytes contrast{2, 3, 8};
    contrast.insert(contrast.end(), picture.begin(), picture.end());
    Bytes short_file{1, 4, 0xFD, 0, 0xA0, 0, 0, 0xFF, 0xFF, 1, 2, 3};
    return {plain, contrast, short_file};
  }
  if (target == "fax_picture") {
    Bytes plain{0};
    const Bytes picture = FaxPicture();
    plain.insert(plain.end(), picture.begin(), picture.end());
    Bytes contrast{2, 1, 3};  // C, then Q
    contrast.insert(contrast.end(), picture.begin(), picture.end());
    return {plain, contrast, Bytes{0, 0xFD, 0, 0, 0x36, 0, 0xA8, 0x79}};
  }
  if (target == "capture") {
    Bytes b{2, '6', '4'};
    Word(b, 728);
    Bytes palette(728, 0);
    for (int k = 0; k < 16; ++k) palette[7 + 3 * k] = static_cast<std::uint8_t>(4 * k);
    b.insert(b.end(), palette.begin(), palette.end());
    for (int i = 0; i < 307200; ++i) b.push_back(static_cast<std::uint8_t>(i % 640 / 40));
    Bytes short_capture{4, '1', '0', '.', '5', 60, 0};
    short_capture.insert(short_capture.end(), palette.begin(), palette.begin() + 60);
    short_capture.insert(short_capture.end(), 1000, 7);
    return {b, short_capture};
  }
  if (target == "picture_file") {
    std::vector<Bytes> seeds;
    const std::vector<Bytes> pictures = {
#include "reliability/picture_seeds.inc"
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      Bytes b{static_cast<std::uint8_t>(i)};  // each in a different box
      b.insert(b.end(), pictures[i].begin(), pictures[i].end());
      seeds.push_back(b);
    }
    // A PNG header claiming 100000 x 100000 pixels: refused before decoding.
    Bytes bomb{0, 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
               0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 1, 0, 0, 0, 0, 0x80, 0x29, 0x36, 0x65};
    seeds.push_back(bomb);
    return seeds;
  }
  if (target == "station_picture") {
    Bytes stv{0};
    const Bytes picture = StvPicture();
    stv.insert(stv.end(), picture.begin(), picture.end());
    Bytes fax{1};
    const Bytes f = FaxPicture();
    fax.insert(fax.end(), f.begin(), f.end());
    return {stv, fax, Bytes{0, 0xFD, 0, 0xA0}, Bytes{1, 0xFD}};
  }
  if (target == "decode_audio") return DecodeAudioSeeds(SeedInputs("receive_audio"));
  if (target == "receive_audio") {
    // Key indices: fax 1..5 are 0..4, SSTV 1..7 are 5..11, SSTV S is 12.
    std::vector<Bytes> seeds = {
        MorvikFax(0, true), MorvikFax(1, true), MorvikFax(2, false), MorvikFax(3, false),
        Tones(4).Hold(kWhite, 20).Add(kMark, 0).Hold(kMidGrey, 250).Hold(kWhite, 250).Repeat(kSeedLines).b,
        SstvLines(5, 7, 60, 100),   // Robot 8 BW, a whole picture
        SstvLines(6, 5, 145, 200),  // Robot 36 BW, a whole picture
        SstvLines(7, 9, 141),    // Robot colour 36
        SstvLines(8, 6, 294),    // Robot colour 72
        SstvLines(9, 9, 420),    // Scottie 1
        SstvLines(10, 9, 269),   // Scottie 2
        Tones(11).Hold(kWhite, 100).Add(kMark, 0).Hold(kMidGrey, 200).Hold(kWhite, 200).Repeat(kSeedLines).b,  // AVT
        SstvLines(12, 5, 145),   // Robot 36 BW, free-running
        SstvLines(0, 5, 145),    // an SSTV signal into a fax receive function
        MorvikFax(6, false),     // a fax signal into an SSTV receive function
    };
    Bytes noisy = SstvLines(6, 5, 145);
    noisy[1] = 3 * 8 + 2;  // tones in noise, 11,025 Hz
    noisy.insert(noisy.begin() + 2, {160, 7});
    seeds.push_back(noisy);
    Bytes samples{6, 2};  // 16-bit samples, 11,025 Hz
    for (int i = 0; i < 4000; ++i) Word(samples, static_cast<unsigned>((i * 7919) & 0xFFFF));
    seeds.push_back(samples);
    Bytes floats{7, 8 + 2};  // float samples, 11,025 Hz, with a NaN and infinities among them
    const float values[] = {0.5f, -0.5f, 1e30f, -1e30f, __builtin_nanf(""), __builtin_inff(), -__builtin_inff(), 0.0f};
    for (int i = 0; i < 1000; ++i) {
      std::uint8_t bytes[4];
      std::memcpy(bytes, &values[i % 8], 4);
      floats.insert(floats.end(), bytes, bytes + 4);
    }
    seeds.push_back(floats);
    return seeds;
  }
  return {};
}

}  // namespace morvik::fuzz
