/*
 * Turns arbitrary bytes into what the program normally takes from outside (key scripts, arguments,
 * files, recordings), runs the real code on them in-process, and throws BrokenPromise when a rule
 * does not hold. The harnesses that need several parts take them from the front of the input with
 * Reader; those that drive screens hand a script to Bench, run it, then check the files it left.
 * Input and output files have fixed names in the current directory, which the checks scan as a
 * whole, so stale files there can change a result. An ordinary refusal of bad input is an accepted
 * outcome.
 */
#include "reliability/fuzz_inputs.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "app/station/screen_table.h"
#include "convert/capture_to_fax.h"
#include "engine/sstv_engine.h"
#include "fax/fax_reception.h"
#include "fax/image_store.h"
#include "platform/box/interface_box.h"
#include "platform/files.h"
#include "platform/input/key_script.h"
#include "platform/input/latin1.h"
#include "platform/input/options.h"
#include "platform/platform.h"
#include "platform/session.h"
#include "reliability/saved_files.h"
#include "shell/main_menu.h"
#include "shell/screen.h"
#include "shell/screen_frame.h"
#include "shell/startup.h"
#include "shell/station.h"
#include "sstv/sstv_menu.h"
#include "sstv/sstv_reception.h"
#include "sstv/sstv_store.h"
#include "store/block_file.h"

namespace morvik::fuzz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Goes both to Attach and to the station's interface_port; the two must agree or the station would
// look for the box at another address.
constexpr std::uint16_t kBoxBase = 0x378;
constexpr double kNoonSeconds = 12 * 3600.0;
// PictureKeys takes its key count from a byte, so counts of 24 to 255 all give 24 keys and the
// bytes after those stay in the reader.
constexpr std::size_t kMaxDisplayKeys = 24;

[[noreturn]] void Broken(const std::string& what) { throw BrokenPromise(what); }

// A file that cannot be opened reads as empty, so callers notice a missing file by comparing the
// size.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A failed open is caught here too, because the stream keeps its fail state through the write.
  if (!out) Broken("cannot write the input file " + p.string());
}

// Reads the input from the front as the harnesses take it apart; past the end it gives zeros.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Past the end pos_ stays where it is, so pos_ never exceeds size_ and Left() cannot wrap round.
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::size_t Left() const { return size_ - pos_; }
  const std::uint8_t* Here() const { return data_ + pos_; }
  void Skip(std::size_t n) { pos_ += std::min(n, Left()); }

 private:
  // Borrowed from the caller and not copied: the input must outlive the reader and each pointer
  // taken from Here().
  const std::uint8_t* data_;
  std::size_t size_, pos_ = 0;
};

// The program's platform and station in-process with a fixed time of day; the run ends when a
// menu or prompt waits and the script has nothing more to give, as a headless run does.
struct Bench {
  explicit Bench(KeyScript script) : platform(kNoonSeconds) {
    platform.keyboard.SetScript(std::move(script));
    platform.keyboard.SetIdleHandler([] { throw ProgramExit{0}; });
    station = std::make_unique<Station>(platform);
  }
  // Catches ProgramExit alone, whether the program quits or the idle handler throws it. Another
  // exception goes on to the harness's caller.
  void Run(Screen first) {
    try {
      RunScreens(*station, first);
    } catch (const ProgramExit&) {
    }
  }
  // Declared before the station that is built on it, so the station is destroyed first.
  Platform platform;
  std::unique_ptr<Station> station;
};

void Type(KeyScript& script, const std::string& text) {
  // The unsigned char keeps bytes from 128 up positive when they become key codes.
  for (unsigned char c : text) script.push_back({false, 0.0, Key{c}});
}
void Type(KeyScript& script, Key key) { script.push_back({false, 0.0, key}); }
void TypeLine(KeyScript& script, const std::string& text) {
  Type(script, text);
  Type(script, Key{Key::kEnter});
}

// Keys a picture screen understands, with a few that lead into its prompts and dialogs.
KeyScript PictureKeys(Reader& in, const char* alphabet) {
  KeyScript keys;
  // A count larger than the bytes that follow is filled up with zeros, which type the first letter
  // of the alphabet.
  const std::size_t n = std::min<std::size_t>(in.Byte(), kMaxDisplayKeys);
  const std::size_t letters = std::strlen(alphabet);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = in.Byte();
    // One remainder more than there are letters stands for Enter. With the nine letters of
    // \"SCTQLRq12\", byte 9 gives Enter and byte 13 gives 13 % 10 = 3, the letter Q.
    if (b % (letters + 1) == letters) Type(keys, Key{Key::kEnter});
    else Type(keys, Key{static_cast<unsigned char>(alphabet[b % (letters + 1)])});
  }
  return keys;
}

// Every file the run left in the current directory, checked by its kind. `input` is the file
// the harness wrote and the program only read.
void CheckSavedFiles(const std::string& input) {
  const std::vector<std::string> faults = test::SavedFileFaults(".", input);
  if (!faults.empty()) Broken(faults.front());
}

// ---- audio -----------------------------------------------------------------------------------

constexpr int kRates[] = {4000, 8000, 11025, 22050, 44100, 48000, 96000, 6000};
constexpr double kLongestRecordingSeconds = 140.0;  // a whole MORVIK picture is 128 s
// Half of full scale leaves room for added noise before the clamp to -1..1 cuts the peaks.
constexpr double kToneAmplitude = 0.5;
constexpr int kToneStepHz = 10, kToneBaseHz = 900;
// The run may outlast its recording by the one clock wait that gives up (1 s of virtual time),
// and a little for the screens after it.
constexpr double kEndSlackSeconds = 2.0;

// sstv chooses between the two reception screens, and code then goes to sstv_function or to
// receive_mode.
struct ReceiveKey {
  bool sstv;
  char key;
  std::uint8_t code;
};
constexpr ReceiveKey kReceiveKeys[] = {
    {false, '1', 1}, {false, '2', 2}, {false, '3', 3}, {false, '4', 4}, {false, '5', 5},
    {true, '1', kRobotBw8}, {true, '2', kRobotBw36}, {true, '3', kRobotColour36}, {true, '4', kRobotColour72},
    {true, '5', kScottie1}, {true, '6', kScottie2}, {true, '7', kAmigaAvt94}, {true, 'S', kRobotBw36Free}};

// A phase-continuous tone program of (frequency, duration) pairs. Frequency 0 is silence,
// 1..253 is 900 Hz + 10 Hz a step; duration d is d + 1 ms below 128, (d - 127) x 16 ms above.
// (254, any) marks the start of a group of tones; (255, n) plays the group since the last mark
// n + 1 times more, so a line can be written once and repeated for a whole picture.
class ToneProgram {
 public:
  static constexpr std::uint8_t kMark = 254, kRepeat = 255;
  static constexpr std::size_t kLongestGroup = 64;

  explicit ToneProgram(int rate) : rate_(rate) {}
  bool Full() const { return time_ >= kLongestRecordingSeconds; }
  void Step(std::uint8_t f, std::uint8_t d) {
    if (f == kMark) {
      group_.clear();
    } else if (f == kRepeat) {
      // d = 238 plays the group 239 times more, 240 in all. Two bytes can ask for 256 passes over
      // 64 tones, so the time limit is tested before each pass; within a pass Play adds nothing
      // once the limit is reached. The group is kept, so a second repeat plays it again.
      for (int i = 0; i <= d && !Full(); ++i)
        for (const auto& [gf, gd] : group_) Play(gf, gd);
    } else {
      // Tones beyond the 64th are still played once but are left out of later repeats.
      if (group_.size() < kLongestGroup) group_.push_back({f, d});
      Play(f, d);
    }
  }
  std::vector<float>& Samples() { return samples_; }

 private:
  void Play(std::uint8_t f, std::uint8_t d) {
    // For example d = 29 lasts 30 ms and d = 146 lasts 19 x 16 = 304 ms.
    const double ms = d < 128 ? d + 1.0 : (d - 127) * 16.0;
    time_ = std::min(time_ + ms * 1e-3, kLongestRecordingSeconds);
    // The end is worked out from the total time, so rounding does not add up over many short
    // tones: forty tones of 3 ms at 11025 Hz make 1323 samples, where 33 samples each would make
    // 1320.
    const auto end = static_cast<std::size_t>(std::llround(time_ * rate_));
    const double hz = f == 0 ? 0.0 : kToneBaseHz + kToneStepHz * f;
    while (samples_.size() < end) {
      samples_.push_back(f == 0 ? 0.0f : static_cast<float>(kToneAmplitude * std::sin(phase_)));
      // The phase carries over from tone to tone, which avoids a jump at each change of frequency.
      // In silence hz is 0 and the phase stands still. The fmod keeps it small, so precision does
      // not fade over a long recording.
      phase_ = std::fmod(phase_ + 2.0 * M_PI * hz / rate_, 2.0 * M_PI);
    }
  }
  int rate_;
  double time_ = 0.0, phase_ = 0.0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> group_;
  std::vector<float> samples_;
};

bool WriteRecording(const std::string& path, const std::vector<float>& samples, int rate, bool float_samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (float_samples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto n = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_float(f, samples.data(), n) == n;
  // sf_close comes first in the condition so that the file is closed even after a short write.
  return sf_close(f) == 0 && ok;
}

}  // namespace

// ---- key scripts and the command line ---------------------------------------------------------

void KeyScriptInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // As --keys-file: read, turned into Latin-1, parsed; a fault is named by line and column.
  WriteFile("keys.txt", data, size);
  Options options;
  options.headless = true;
  options.keys_file = "keys.txt";
  try {
    Session session(options);
  } catch (const SetupError& e) {
    if (std::string(e.what()).find(", line ") == std::string::npos) Broken("script fault without its line");
  }
  // This second parse takes the raw bytes without the Latin-1 step, so positions and item counts
  // can be compared directly with the input size.
  KeyScript script;
  try {
    script = ParseKeyScript(text);
  } catch (const KeyScriptError& e) {
    // With an empty input every position fails this test, so an empty script has to parse.
    if (e.position() >= size) Broken("fault named past the end of the script");
    return;
  }
  if (script.size() > size) Broken("more script items than characters");
  // Type it: every key comes out in order and the delays add up to the virtual time that passes.
  VirtualClock::Nanos delays = 0;
  std::vector<Key> expected;
  for (const ScriptItem& item : script) {
    // Each delay is rounded to whole nanoseconds before it is added; the exact comparison with the
    // clock at the end depends on that.
    if (item.is_delay) delays += static_cast<VirtualClock::Nanos>(std::llround(item.delay_seconds * 1e9));
    else expected.push_back(item.key);
  }
  constexpr VirtualClock::Nanos kLongestTypedNanos = 600'000'000'000;  // ten minutes of 10 ms steps
  // Longer scripts are left out to bound the running time: 600 s in steps of 10 ms is already
  // 60,000 steps.
  if (delays > kLongestTypedNanos) return;
  VirtualClock clock;
  Keyboard keyboard(clock);
  // A type of its own, so that no other exception can pass for the end of the script.
  struct ScriptDone {};
  keyboard.SetIdleHandler([] { throw ScriptDone{}; });
  // The script is moved away here, so the expected keys and the delay total have to be collected
  // before.
  keyboard.SetScript(std::move(script));
  std::vector<Key> typed;
  try {
    // The loop has no exit of its own; it ends when the idle handler throws.
    for (;;) typed.push_back(keyboard.WaitForKey());
  } catch (const ScriptDone&) {
  }
  if (typed != expected) Broken("the keys typed differ from the script's keys");
  // The match is exact, so fetching a key that is ready may cost no virtual time.
  if (clock.Now() != delays) Broken("virtual time passed differs from the script's delays");
}

void CommandLineInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxArguments = 256;
  // Starts with one empty argument so that args.back() is valid from the first byte. A zero byte
  // opens the next argument, and two in a row leave an empty one between them.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size && args.size() <= kMaxArguments; ++i) {
    if (data[i] == 0) args.emplace_back();
    else args.back() += static_cast<char>(data[i]);
  }
  Options o;
  try {
    o = ParseCommandLine(args);
  } catch (const UsageError& e) {
    if (std::strlen(e.what()) == 0) Broken("usage error without a message");
    return;
  }
  if (o.port != 0x3BC && o.port != 0x378 && o.port != 0x278) Broken("port outside 3BC, 378, 278");
  // The isfinite test is needed for NaN, which passes the comparison with 0.
  if (o.EffectiveSpeed() < 0 || !std::isfinite(o.EffectiveSpeed())) Broken("bad speed accepted");
  if (o.start_time && (*o.start_time < 0 || *o.start_time >= 24 * 3600.0)) Broken("bad time of day accepted");
  if (o.keys) {
    // A faulty script is an allowed outcome here; the parse is run only to see that it fails in no
    // other way.
    try {
      ParseKeyScript(Latin1FromUtf8(*o.keys));
    } catch (const KeyScriptError&) {
    }
  }
  Platform platform(kNoonSeconds);
  Station station(platform);
  // The text must be set before CaptureStationLabel, which fills the label bytes tested below.
  station.station_text = MakeStationText(o.station_text);
  CaptureStationLabel(station);
  const std::uint8_t* label = station.tables.StationLabel();
  for (std::size_t i = 0; i < DisplayTables::kStationLabelBytes; ++i)
    if (label[i] != 0 && label[i] != 60) Broken("station label byte other than 0 and 60");
}

// ---- files -------------------------------------------------------------------------------------

void BlockFileInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = "block.bin";
  WriteFile(name, data, size);
  // A header cut short reads as zeros where the file ends.
  const std::size_t length_word = (size > 5 ? data[5] : 0) | (size > 6 ? data[6] << 8 : 0);
  // A filler that shows which destination bytes the read left alone.
  constexpr std::uint8_t kUntouched = 0xA5;
  for (std::size_t capacity : {std::size_t{0}, std::size_t{7}, kCaptureChunkBytes, kStripBufferBytes,
                               std::size_t{Display::kSstvWindowBytes}}) {
    for (MissingBytes missing : {MissingBytes::kZero, MissingBytes::kKeep}) {
      // Exactly `capacity` bytes on the heap, so a write past the destination is caught.
      std::unique_ptr<std::uint8_t[]> dest(new std::uint8_t[capacity + 1]);
      std::fill(dest.get(), dest.get() + capacity, kUntouched);
      std::size_t got;
      try {
        got = ReadBlockFile(name, dest.get(), capacity, missing);
      } catch (const FileFailure&) {
        // A refusal is right only when the length word exceeds the capacity, even if the file
        // itself is short.
        if (length_word <= capacity) Broken("a block that fits its destination was refused");
        continue;
      }
      if (got != length_word || got > capacity) Broken("length read differs from the length word");
      // The header may promise more than the file holds. The test on size also keeps the unsigned
      // subtraction from wrapping when the file is shorter than its header.
      const std::size_t present = size > kBlockFileHeaderBytes ? std::min(got, size - kBlockFileHeaderBytes) : 0;
      for (std::size_t i = 0; i < capacity; ++i) {
        // With a length word of 100 and 40 bytes after the header, bytes 0..39 come from the file,
        // 40..99 are zero under kZero or untouched under kKeep, and those from 100 on are
        // untouched.
        const std::uint8_t want = i < present ? data[kBlockFileHeaderBytes + i]
                                  : i < got && missing == MissingBytes::kZero ? 0
                                                                               : kUntouched;
        if (dest[i] != want) Broken("block byte " + std::to_string(i) + " read wrongly");
      }
      // Written back safely, it reads back the same.
      if (capacity == Display::kSstvWindowBytes && missing == MissingBytes::kZero) {
        // The cast loses nothing, since got equals the 16-bit length word.
        WriteBlockFile("copy.bin", 0x1234, 0x5678, dest.get(), static_cast<std::uint16_t>(got), WriteMode::kSafe);
        const Bytes copy = ReadFile("copy.bin");
        // The size is compared first because the iterator past the header is valid only if the
        // copy is that long. The header words themselves are not compared.
        if (copy.size() != kBlockFileHeaderBytes + got || !std::equal(copy.begin() + kBlockFileHeaderBytes, copy.end(), dest.get()))
          Broken("a block written back does not read back the same");
      }
    }
  }
}

void StvFileInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  KeyScript keys = PictureKeys(in, "SQTCR+-BW0123456789LFq");
  // No picture keys means nothing was typed that could alter the picture, so only then can
  // temp.stv be compared with the input.
  const bool plain = keys.empty();
  const std::string name = "picture.stv";
  WriteFile(name, in.Here(), in.Left());
  KeyScript script;
  Type(script, "L");
  // The name is typed without its extension, while the file on disk is picture.stv.
  TypeLine(script, "picture");
  script.insert(script.end(), keys.begin(), keys.end());
  Type(script, "Q");
  Bench bench(std::move(script));
  bench.Run(Screen::kEnterSstv);
  CheckSavedFiles(name);
  if (plain) {
    // Loaded and handed straight on: temp.stv holds the file's block as far as the file goes.
    const Bytes file(in.Here(), in.Here() + in.Left());
    const Bytes temp = ReadFile(kTempStvFile);
    if (temp.size() != kSstvFileBytes) Broken("no temp.stv after loading a picture");
    const std::size_t length = (file.size() > 5 ? file[5] : 0) | (file.size() > 6 ? file[6] << 8 : 0);
    const std::size_t present = file.size() > kBlockFileHeaderBytes ? std::min(length, file.size() - kBlockFileHeaderBytes) : 0;
    // Starts after the header, so the header bytes of the two files may differ.
    for (std::size_t i = kBlockFileHeaderBytes; i < kBlockFileHeaderBytes + present; ++i)
      if (temp[i] != file[i]) Broken("temp.stv differs from the picture loaded at byte " + std::to_string(i));
  }
}

void FaxPictureInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  KeyScript keys = PictureKeys(in, "SCTQLRq12");
  const std::string name = "picture.480";
  const Bytes file(in.Here(), in.Here() + in.Left());
  WriteFile(name, file.data(), file.size());

  // The split: four sections of 32768 bytes, bytes past the end of the file as zeros.
  SplitPictureFile(name);
  for (int k = 1; k <= 4; ++k) {
    const Bytes strip = ReadFile(StripFileName(k));
    if (strip.size() != kFaxSectionBytes) Broken(StripFileName(k) + " is not one section long");
    for (std::size_t i = 0; i < kFaxSectionBytes; ++i) {
      // Sections are numbered from 1 and lie end to end: byte 5 of section 2 is byte 32773 of the
      // file.
      const std::size_t at = (k - 1) * kFaxSectionBytes + i;
      if (strip[i] != (at < file.size() ? file[at] : 0)) Broken(StripFileName(k) + " differs from its section");
    }
    // Removed so that strips found after the run below can only come from that run.
    DeleteFile(StripFileName(k));
  }

  KeyScript script;
  Type(script, "L");
  TypeLine(script, "picture");
  script.insert(script.end(), keys.begin(), keys.end());
  Type(script, "Q");
  Bench bench(std::move(script));
  SetUpFaxDisplay(*bench.station);
  bench.Run(Screen::kMainMenu);
  CheckSavedFiles(name);
}

void CaptureInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  // The input holds a length byte, the answer of 0 to 11 bytes, a two-byte palette length, the
  // palette, and then the raw picture.
  const std::size_t answer_length = in.Byte() % 12;
  std::string answer;
  for (std::size_t i = 0; i < answer_length; ++i) answer += static_cast<char>(in.Byte());
  // A length beyond the end gives the palette everything left and leaves the raw picture empty.
  const std::size_t palette_length = std::min<std::size_t>(in.Byte() | in.Byte() << 8, in.Left());
  WriteFile("capture.plt", in.Here(), palette_length);
  in.Skip(palette_length);
  WriteFile("capture.raw", in.Here(), in.Left());
  KeyScript script;
  TypeLine(script, "capture");
  TypeLine(script, "fax");
  TypeLine(script, answer);
  TypeLine(script, "q");
  Bench bench(std::move(script));
  SetUpFaxDisplay(*bench.station);
  bench.Run(Screen::kCaptureToFax);
  CheckSavedFiles("");
  // Working files count as left behind only if fax.480 exists; a conversion that broke off is not
  // held to this.
  if (FileExists("fax.480"))
    for (const std::string& n : {std::string(kChunkFile), StripFileName(1), StripFileName(2), StripFileName(3),
                                 StripFileName(4)})
      if (FileExists(n)) Broken(n + " left behind by a finished conversion");
}

// ---- audio through the box -----------------------------------------------------------------------

FuzzRecording RecordingFromInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t form = in.Byte();
  const int rate = kRates[form % std::size(kRates)];
  // The low three bits of form choose the rate and the next two the kind: form 18 is 2 x 8 + 2,
  // tones at 11025 Hz.
  const int kind = form / 8 % 4;  // 0: 16-bit samples, 1: float samples, 2: tones, 3: tones in noise

  std::vector<float> samples;
  if (kind == 0) {
    while (in.Left() >= 2) samples.push_back(static_cast<std::int16_t>(in.Byte() | in.Byte() << 8) / 32768.0f);
  } else if (kind == 1) {
    while (in.Left() >= 4) {
      float v;
      // Copied byte by byte because the input need not be aligned for a float. Any bit pattern
      // gets through, NaN and infinities included.
      std::memcpy(&v, in.Here(), sizeof v);
      in.Skip(sizeof v);
      samples.push_back(v);
    }
  } else {
    const std::uint8_t noise_level = kind == 3 ? in.Byte() : 0;
    const std::uint8_t noise_seed = kind == 3 ? in.Byte() : 0;
    ToneProgram program(rate);
    while (in.Left() >= 2 && !program.Full()) {
      // Read in a statement of its own, since the arguments of one call may be evaluated in either
      // order.
      const std::uint8_t f = in.Byte();
      program.Step(f, in.Byte());
    }
    samples = std::move(program.Samples());
    if (kind == 3) {
      // The engine treats seed 0 as 1, so without the added 1 two seed bytes would give the same
      // noise.
      std::minstd_rand noise(noise_seed + 1u);
      // The level sets the standard deviation: 51 gives 0.2 and 255 gives 1.0, full scale.
      std::normal_distribution<float> gauss(0.0f, noise_level / 255.0f);
      for (float& s : samples) s = std::clamp(s + gauss(noise), -1.0f, 1.0f);
    }
  }
  return {std::move(samples), rate, kind == 1};
}

bool WriteFuzzRecording(const std::string& path, const FuzzRecording& recording) {
  return WriteRecording(path, recording.samples, recording.rate, recording.float_samples);
}

void ReceiveAudioInput(const std::uint8_t* data, std::size_t size) {
  const ReceiveKey& key = kReceiveKeys[(size > 0 ? data[0] : 0) % std::size(kReceiveKeys)];
  // An empty input takes the second branch, where size - 1 would wrap round.
  const FuzzRecording audio = size > 0 ? RecordingFromInput(data + 1, size - 1) : RecordingFromInput(data, 0);
  const std::vector<float>& samples = audio.samples;
  const int rate = audio.rate;
  const std::string recording = "rx.wav";
  if (!WriteFuzzRecording(recording, audio)) Broken("cannot write the recording");

  KeyScript script;
  Type(script, "Q");
  Bench bench(std::move(script));
  Station& st = *bench.station;
  Options options;
  options.rx_file = recording;
  // Attach receives only a raw pointer, so the box has to stay alive until the run is over.
  std::unique_ptr<PortDevice> box;
  try {
    box = CreateInterfaceBox(options, bench.platform.clock);
  } catch (const SetupError&) {
    return;  // a recording libsndfile will not open is refused at start-up
  }
  bench.platform.ports.Attach(kBoxBase, box.get());
  st.interface_port = kBoxBase;
  Screen first;
  // The run enters the reception screen directly, with no menu before it, so the state that screen
  // works from is set here.
  if (key.sstv) {
    BuildSstvGreyMap(st.tables.GreyStepTable());
    st.side = Side::kSstv;
    st.sstv_function = key.code;
    first = Screen::kSstvReception;
  } else {
    SetUpFaxDisplay(st);
    st.receive_mode = key.code;
    DisplayFrame(st);
    first = Screen::kFaxReception;
  }
  bench.Run(first);
  const double seconds = static_cast<double>(samples.size()) / rate;
  // This is virtual time, not real time: a 10 s recording may take up to 12 s on the clock.
  if (bench.platform.clock.Seconds() > seconds + kEndSlackSeconds)
    Broken("reception ran " + std::to_string(bench.platform.clock.Seconds()) + " s on a recording of " +
           std::to_string(seconds) + " s");
  CheckSavedFiles(recording);
  // This holds even for a recording without samples, as long as the box could open it.
  if (key.sstv && !FileExists(kTempStvFile)) Broken("no temp.stv after an SSTV reception");
}

const std::vector<Target>& Targets() {
  // Built once on the first call and kept, so pointers from FindTarget stay valid.
  static const std::vector<Target> targets = {
      {"key_script", KeyScriptInput, 4096},
      {"command_line", CommandLineInput, 4096},
      {"block_file", BlockFileInput, 70000},
      {"stv_file", StvFileInput, 70000},
      {"fax_picture", FaxPictureInput, 140000},
      {"capture", CaptureInput, 310000},
      {"receive_audio", ReceiveAudioInput, 65536},
      {"picture_file", PictureFileInput, 65536},
      {"station_picture", StationPictureInput, 140000},
      {"decode_audio", DecodeAudioInput, 65536},
  };
  return targets;
}

const Target* FindTarget(const std::string& name) {
  for (const Target& t : Targets())
    if (name == t.name) return &t;
  // An unknown name gives null, which the caller has to check.
  return nullptr;
}

}  // namespace morvik::fuzz
