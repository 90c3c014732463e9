// morvik-encode --mode NAME IN OUT: a picture file into an SSTV, MORVIK fax or radiofax
// transmission, written as an audio file or played on a sound card.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encode/audio_output.h"
#include "encode/fax_encoder.h"
#include "encode/fm_synth.h"
#include "encode/sstv_encoder.h"
#include "modes/fax_modes.h"
#include "modes/mode_list.h"
#include "modes/sstv_modes.h"
#include "picture/label.h"
#include "picture/picture_reader.h"
#include "platform/audio/audio_device.h"
#include "platform/input/command_line.h"
#include "platform/program_output.h"
#include "platform/setup_error.h"

namespace {

using namespace morvik;

constexpr const char* kProgram = "morvik-encode";
constexpr int kDefaultRateHz = 48000, kMinRateHz = 8000, kMaxRateHz = 192000;
constexpr double kAmplitude = 0.5;  // -6 dBFS, as the station's own transmissions
constexpr int kMaxChartRows = 4000;
// Least time between two redraws of the progress line. Advance runs on every block of samples,
// which can be far more often than a terminal line needs redrawing.
constexpr auto kProgressRedraw = std::chrono::milliseconds(250);
constexpr int kBarCells = 30;

constexpr const char* kHelp =
    "Usage: morvik-encode --mode NAME [options] IN OUT\n"
    "  or:  morvik-encode --mode NAME [options] --tx-device[=NAME] IN\n"
    "Turns a picture file (PNG, JPEG, BMP, GIF, WebP, TIFF) into a transmission: any SSTV mode\n"
    "(--list-modes) in colour with its VIS header, the picture scaled to the mode's size (aspect\n"
    "kept, centred on black); morvik-fax, the station's own fax; or wefax, a radiofax chart with\n"
    "start signal, phasing and stop signal.\n"
    "OUT is a .wav (16-bit), .flac or .ogg file, by its extension, or - for a WAV on standard\n"
    "output; a device or FIFO standing at OUT is written into, never replaced.\n"
    "\n"
    "Options:\n"
    "  --mode NAME          the transmission (see --list-modes)\n"
    "  --ioc 576|288        wefax: index of cooperation (default 576)\n"
    "  --lpm N              wefax: lines per minute, 60, 90, 120 or 240 (default 120)\n"
    "  --rate HZ            sample rate of the audio (default 48000)\n"
    "  --tx-device[=NAME]   play on a sound card (the default one without =NAME) instead of a file,\n"
    "                       with progress on a terminal\n"
    "  --label TEXT         draw TEXT (a call sign) into the picture's top left; a warning says\n"
    "                       what does not fit\n"
    "  --levels studio|full SSTV: the luminance scale of the Robot, PD and MP/MR/ML modes (default\n"
    "                       studio, as most senders; full as the Linux and scripted ones)\n"
    "  --fskid CALL         SSTV: send CALL as an FSK ID after the picture (up to 16 characters)\n"
    "  --cwid CALL          SSTV: send \"DE CALL\" in Morse after the picture\n"
    "  --list-modes         the modes, their picture sizes and time on the air\n"
    "  --list-devices       the sound cards --tx-device=NAME accepts\n"
    "  -h, --help, --version\n"
    "\n"
    "A failed or interrupted run leaves no partial file. A bad option, an unreadable picture or an\n"
    "output that cannot be written ends the run with one line and status 2.\n";

// What the command line asks for. An ioc or lpm of 0 means not given. Once Parse has accepted an
// encode run, both are non-zero for wefax and 0 for every other mode, and Run and Transmit rely on
// that to tell a radiofax chart from the station's own fax.
struct Args {
  enum class Action { kEncode, kHelp, kVersion, kListModes, kListDevices };
  Action action = Action::kEncode;
  std::string mode, in, out, label, fskid, cwid;
  modes::Levels levels = modes::Levels::kStudio;
  // Unset: the audio goes to `out`. Set but empty: the default sound card. Only a name joined with
  // = is taken, so in "--tx-device IN" the next word stays an operand.
  std::optional<std::string> device;
  int rate = kDefaultRateHz, ioc = 0, lpm = 0;
};

// Gathers all words first and checks how they fit together only after the loop, so the options may
// come in any order. What it refuses is thrown as a UsageError, before a picture is read or an
// output opened.
Args Parse(const std::vector<std::string>& words) {
  Args a;
  std::vector<std::string> files;
  ArgReader arg(words, {.flags = {"-h"}, .with_value = {}});
  while (arg.Next()) {
    if (arg.IsOperand()) files.push_back(arg.Word());
    else if (arg.Is("--help") || arg.Is("-h")) { arg.NoValue(); a.action = Args::Action::kHelp; }
    else if (arg.Is("--version")) { arg.NoValue(); a.action = Args::Action::kVersion; }
    else if (arg.Is("--list-modes")) { arg.NoValue(); a.action = Args::Action::kListModes; }
    else if (arg.Is("--list-devices")) { arg.NoValue(); a.action = Args::Action::kListDevices; }
    else if (arg.Is("--mode")) a.mode = arg.Value();
    else if (arg.Is("--label")) a.label = arg.Value();
    else if (arg.Is("--levels")) {
      const std::string v = arg.Value();
      if (v != "studio" && v != "full") throw UsageError("--levels " + v + ": studio or full");
      a.levels = v == "full" ? modes::Levels::kFull : modes::Levels::kStudio;
    }
    else if (arg.Is("--fskid")) a.fskid = arg.Value();
    else if (arg.Is("--cwid")) a.cwid = arg.Value();
    else if (arg.Is("--rate")) a.rate = arg.Integer(kMinRateHz, kMaxRateHz);
    else if (arg.Is("--ioc")) a.ioc = arg.Integer(1, 10000);
    else if (arg.Is("--lpm")) a.lpm = arg.Integer(1, 10000);
    else if (arg.Is("--tx-device")) a.device = arg.InlineValue().value_or("");
    else arg.Unknown();
  }
  // Help, version and the lists need neither a mode nor files, so they skip the checks below.
  if (a.action != Args::Action::kEncode) return a;
  if (a.mode.empty()) throw UsageError("--mode: give the transmission (see --list-modes)");
  // The mode lookups below and in Run and Transmit all use this lower-case name. The lambda takes
  // an unsigned char because std::tolower is undefined for negative values.
  std::transform(a.mode.begin(), a.mode.end(), a.mode.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!a.fskid.empty() && !encode::FskIdSendable(a.fskid))
    throw UsageError("--fskid " + a.fskid + ": up to 16 characters of letters, digits and ASCII signs");
  if (!a.cwid.empty() && !encode::CwIdSendable(a.cwid)) throw UsageError("--cwid " + a.cwid + ": letters, digits and / only");
  if ((!a.fskid.empty() || !a.cwid.empty()) && !modes::FindSstvMode(a.mode))
    throw UsageError("--fskid, --cwid: for SSTV modes only");
  const bool wefax = a.mode == modes::kWefaxModeName;
  if (!wefax && a.mode != modes::kMorvikFaxModeName && !modes::FindSstvMode(a.mode))
    throw UsageError("--mode " + a.mode + ": no such mode (see --list-modes)");
  // The options are read with a least value of 1, so a 0 here can only mean that the option was
  // absent.
  if (!wefax && (a.ioc || a.lpm)) throw UsageError("--ioc, --lpm: for --mode wefax only");
  if (wefax) {
    // The order matters: the default line rate comes from the IOC's own table entry, so the IOC is
    // filled in and checked first. Only after that check may the lookup's result be dereferenced,
    // here and in Transmit.
    if (!a.ioc) a.ioc = modes::kRadiofaxIocs[0].ioc;
    if (!modes::FindRadiofaxIoc(a.ioc)) throw UsageError("--ioc " + std::to_string(a.ioc) + ": 576 or 288");
    if (!a.lpm) a.lpm = modes::FindRadiofaxIoc(a.ioc)->default_lpm;
    if (!modes::IsRadiofaxLpm(a.lpm)) throw UsageError("--lpm " + std::to_string(a.lpm) + ": 60, 90, 120 or 240");
  }
  // Playing takes the picture alone; writing takes the picture and the output. A second file name
  // beside --tx-device is refused, not ignored.
  const std::size_t want = a.device ? 1 : 2;
  if (files.size() != want)
    throw UsageError(a.device ? "give one picture file to play (see --help)"
                              : "give a picture file and an output file (see --help)");
  a.in = files[0];
  if (!a.device) a.out = files[1];
  if (!a.device && !encode::AudioFormatOf(a.out))
    throw UsageError(a.out + ": the audio is written as .wav, .flac or .ogg (or - for a WAV on standard output)");
  return a;
}

// Counts the samples a transmission has, for the progress of one played on a device.
class CountingSink final : public AudioSink {
 public:
  // Given the rate of the coming playback, since the number of samples in a transmission depends
  // on it.
  explicit CountingSink(int rate) : rate_(rate) {}
  int SampleRate() const override { return rate_; }
  void Write(const float*, std::size_t count) override { samples += count; }
  // Silence takes time on the air too, so gaps count like samples.
  void WriteGap(std::size_t count) override { samples += count; }
  void Finish() override {}
  std::size_t samples = 0;

 private:
  int rate_;
};

// A device with a progress line on standard error: the share played and the time left.
class ProgressSink final : public AudioSink {
 public:
  // Keeps a reference to the device, which must outlive this object. `total` comes from a counting
  // run of the same transmission.
  ProgressSink(AudioSink& device, std::size_t total) : device_(device), total_(total) {}
  // Goes back to the start of the line and erases it. This also happens while an exception
  // unwinds, so the fault that main prints then starts on a clean line.
  ~ProgressSink() override {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  int SampleRate() const override { return device_.SampleRate(); }
  void Write(const float* samples, std::size_t count) override {
    // The device takes the samples first, so the bar never runs ahead of what has been handed
    // over, and a write that throws is not counted.
    device_.Write(samples, count);
    Advance(count);
  }
  void WriteGap(std::size_t count) override {
    device_.WriteGap(count);
    Advance(count);
  }
  void Finish() override { device_.Finish(); }

 private:
  void Advance(std::size_t count) {
    done_ += count;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once, later ones only when 250 ms have passed since the last
    // drawing. The samples are added above in either case, so a skipped redraw loses nothing.
    if (shown_ && now - drawn_ < kProgressRedraw) return;
    drawn_ = now;
    shown_ = true;
    // With a total of 0 the share is 1, which avoids a division by zero. The limit of 1.0 keeps
    // the bar within its cells.
    const double part = total_ > 0 ? std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)) : 1.0;
    // The inner minimum keeps the unsigned subtraction from wrapping round. Example at 48000 Hz:
    // 1440000 of 5760000 samples done gives a share of 0.25, thus 7 of 30 cells (7.5 cut down),
    // 25% and 90 seconds, shown as 1:30.
    const long left = std::lround(static_cast<double>(total_ - std::min(total_, done_)) / SampleRate());
    std::string bar(static_cast<std::size_t>(part * kBarCells), '=');
    // Padded to full width so that the closing bracket and the figures stay in place.
    bar.resize(kBarCells, ' ');
    std::fprintf(stderr, "\r[%s] %3d%%  %ld:%02ld left", bar.c_str(), static_cast<int>(part * 100), left / 60, left % 60);
    std::fflush(stderr);
  }

  AudioSink& device_;
  std::size_t total_, done_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point drawn_{};
};

// A picture scaled to the mode as receivers show it (4:3: a 120-line mode's rows twice as tall),
// as the mode sends it: each run of shown rows averaged into one sent row.
picture::Image SentRows(const picture::Image& shown, const modes::SstvMode& m) {
  // `shown` must be width_px wide and height_px times this number high, the size Run asks the
  // reader for; the loops below index it without a check.
  const int repeat = modes::ShownRowsPerRow(m);
  if (repeat == 1) return shown;
  picture::Image sent(m.width_px, m.height_px, shown.channels);
  const std::size_t row = static_cast<std::size_t>(m.width_px) * static_cast<std::size_t>(shown.channels);
  for (int y = 0; y < m.height_px; ++y)
    for (std::size_t i = 0; i < row; ++i) {
      int sum = 0;
      // Sent row y averages shown rows y * repeat to y * repeat + repeat - 1, each channel by
      // itself. Adding repeat / 2 before dividing rounds to nearest: for two rows with 10 and 13,
      // (23 + 1) / 2 gives 12.
      for (int k = 0; k < repeat; ++k) sum += shown.pixels[(static_cast<std::size_t>(y) * repeat + k) * row + i];
      sent.pixels[static_cast<std::size_t>(y) * row + i] = static_cast<std::uint8_t>((sum + repeat / 2) / repeat);
    }
  return sent;
}

// Leaves the picture and the arguments unchanged and makes a new synthesiser for each call, so Run
// can send the same transmission twice, first to be counted and then to be played.
void Transmit(const Args& a, const picture::Image& pic, AudioSink& out) {
  encode::FmSynth synth(out, kAmplitude);
  if (const modes::SstvMode* sstv = modes::FindSstvMode(a.mode))
    encode::EncodeSstv(*sstv, pic, synth, {.levels = a.levels, .fskid = a.fskid, .cwid = a.cwid});
  else if (a.ioc) encode::EncodeRadiofax(*modes::FindRadiofaxIoc(a.ioc), a.lpm, pic, synth);
  else encode::EncodeMorvikFax(pic, synth);
  synth.Finish();
}

void Run(const Args& a) {
  // Every check that needs no work first: an output that is the input is refused before
  // anything is read or made.
  if (!a.device) CheckOutputPath(a.out, {a.in});
  picture::Image pic;
  const modes::SstvMode* sstv = modes::FindSstvMode(a.mode);
  const modes::RadiofaxIoc* ioc = a.ioc ? modes::FindRadiofaxIoc(a.ioc) : nullptr;
  // An SSTV picture is read at its shown height, not its sent one. With two shown rows per row, a
  // 120-line mode is read at 240 rows and halved by SentRows further down.
  if (sstv) pic = picture::ReadPictureFitted(a.in, sstv->width_px, sstv->height_px * modes::ShownRowsPerRow(*sstv));
  else if (ioc) pic = picture::ReadPictureToWidth(a.in, ioc->width_px, kMaxChartRows);
  else pic = picture::ReadPictureFitted(a.in, modes::kMorvikFax.width_px, modes::kMorvikFax.height_lines);
  // The label goes on before SentRows, so its letters are squeezed together with the picture and
  // look right when a receiver stretches the rows again. One that is too long only brings a
  // warning.
  if (!a.label.empty()) {
    const int drawn = picture::DrawLabel(pic, a.label), length = picture::LabelLength(a.label);
    if (drawn < length)
      PrintFault(kProgram, "warning: --label: " + std::to_string(length) + " characters do not fit the picture's width; the first " +
                               std::to_string(drawn) + " are drawn");
  }
  if (sstv) pic = SentRows(pic, *sstv);

  if (a.device) {
    PrepareAudioDeviceNames(nullptr, &*a.device);
    // Opened before the counting run, so a device that cannot be opened ends the run before any
    // encoding is done.
    const std::unique_ptr<AudioSink> device = OpenPlaybackDevice(*a.device, a.rate);
    // Without a terminal no progress is drawn, so the total is not needed and the picture is
    // encoded only once.
    if (!isatty(STDERR_FILENO)) {
      Transmit(a, pic, *device);
      return;
    }
    CountingSink count(a.rate);
    Transmit(a, pic, count);
    ProgressSink progress(*device, count.samples);
    Transmit(a, pic, progress);
    return;
  }
  // Set up before the output is created, so that a stop signal is covered from the start. Playing
  // on a device has returned by now.
  RemoveTemporaryOnStopSignals();
  encode::AudioOutput file(a.out, a.rate, {a.in});
  Transmit(a, pic, file);
  // Reached only when the whole transmission has been written; an exception from Transmit passes
  // it by and the output stays uncommitted.
  file.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any file or device is opened.
  morvik::GuardStandardDescriptors();
  Args args;
  try {
    args = Parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    PrintFault(kProgram, e.what());
    return kExitBadUse;
  }
  int status = 0;
  switch (args.action) {
    case Args::Action::kHelp: std::fputs(kHelp, stdout); break;
    case Args::Action::kVersion: std::printf("%s %s\n", kProgram, MORVIK_VERSION); break;
    case Args::Action::kListModes: std::fputs(modes::ModeListText().c_str(), stdout); break;
    case Args::Action::kListDevices:
      try {
        ListAudioDevices();
      } catch (const std::exception& e) {
        PrintFault(kProgram, e.what());
        status = kExitBadUse;
      }
      break;
    case Args::Action::kEncode:
      try {
        Run(args);
      } catch (const std::exception& e) {
        PrintFault(kProgram, e.what());
        status = kExitBadUse;
      }
      break;
  }
  // Every action that got past Parse ends here, failed ones too. The value returned by this call,
  // not `status` itself, becomes the exit status.
  return CloseStandardOutput(kProgram, status);
}
