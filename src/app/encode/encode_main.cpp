// morvik-encode --mode NAME IN OUT.wav: a picture file into an SSTV, MORVIK fax or radiofax
// transmission, written as a 16-bit WAV file or played on a sound card.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encode/fax_encoder.h"
#include "encode/fm_synth.h"
#include "encode/sstv_encoder.h"
#include "encode/wav_output.h"
#include "modes/fax_modes.h"
#include "modes/sstv_modes.h"
#include "picture/label.h"
#include "picture/picture_reader.h"
#include "platform/audio/audio_device.h"
#include "platform/session.h"

namespace {

using namespace morvik;

constexpr const char* kProgram = "morvik-encode";
constexpr int kExitBad = 2;
constexpr int kDefaultRateHz = 48000, kMinRateHz = 8000, kMaxRateHz = 192000;
constexpr double kAmplitude = 0.5;  // -6 dBFS, as the station's own transmissions
constexpr int kMaxChartRows = 4000;

constexpr const char* kHelp =
    "Usage: morvik-encode --mode NAME [options] IN OUT.wav\n"
    "       morvik-encode --mode NAME [options] --tx-device[=NAME] IN\n"
    "Turns a picture file (PNG, JPEG, BMP, GIF, WebP, TIFF) into a transmission: any SSTV mode\n"
    "(--list-modes) in colour with its VIS header, the picture scaled to the mode's size (aspect\n"
    "kept, centred on black); morvik-fax, the station's own fax; or wefax, a radiofax chart with\n"
    "start signal, phasing and stop signal.\n"
    "Options:\n"
    "  --mode NAME          the transmission (see --list-modes)\n"
    "  --ioc 576|288        wefax: index of cooperation (default 576)\n"
    "  --lpm N              wefax: lines per minute, 60, 90, 120 or 240 (default 120)\n"
    "  --rate HZ            sample rate of the audio (default 48000)\n"
    "  --tx-device[=NAME]   play on a sound card (the default one without =NAME) instead of a file\n"
    "  --label TEXT         draw TEXT (a call sign) into the picture's top left\n"
    "  --list-modes, --help, --version\n"
    "The WAV file is 16-bit mono; a failed run leaves no partial file. A bad option, an unreadable\n"
    "picture or an output that cannot be written ends the run with one line and status 2.\n";

struct Args {
  std::string mode, in, out, label;
  std::optional<std::string> device;
  int rate = kDefaultRateHz, ioc = 0, lpm = 0;
};

[[noreturn]] void Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  std::exit(kExitBad);
}

int Number(const std::string& option, const std::string& v, int lo, int hi) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end || n < lo || n > hi)
    Fail(option + " " + v + ": a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(n);
}

void ListModes() {
  for (const modes::SstvMode& m : modes::AllSstvModes())
    std::printf("%-10s %-15s %4d x %-4d %6.1f s\n", std::string(m.name).c_str(), std::string(m.title).c_str(),
                m.width_px, m.height_px, encode::SstvTransmissionSeconds(m));
  std::printf("%-10s %-15s %4d x %-4d %6.1f s\n", std::string(modes::kMorvikFaxModeName).c_str(), "MORVIK fax",
              modes::kMorvikFax.width_px, modes::kMorvikFax.height_lines, encode::MorvikFaxSeconds());
  std::printf("%-10s %-15s %s\n", std::string(modes::kWefaxModeName).c_str(), "radiofax chart",
              "IOC 576: 1809 wide, IOC 288: 904 wide; --lpm 60/90/120/240");
}

Args Parse(int argc, char** argv) {
  Args a;
  std::vector<std::string> files;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto is = [&](const char* option) { return arg == option || arg.rfind(std::string(option) + "=", 0) == 0; };
    const auto value = [&](const std::string& option) -> std::string {
      if (arg.size() > option.size()) return arg.substr(option.size() + 1);
      if (i + 1 >= argc) Fail(option + " needs a value");
      return argv[++i];
    };
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") files.push_back(arg);
    else if (arg == "--") options_end = true;
    else if (arg == "--help" || arg == "-h") { std::fputs(kHelp, stdout); std::exit(0); }
    else if (arg == "--version") { std::printf("%s %s\n", kProgram, MORVIK_VERSION); std::exit(0); }
    else if (arg == "--list-modes") { ListModes(); std::exit(0); }
    else if (is("--mode")) a.mode = value("--mode");
    else if (is("--label")) a.label = value("--label");
    else if (is("--rate")) a.rate = Number("--rate", value("--rate"), kMinRateHz, kMaxRateHz);
    else if (is("--ioc")) a.ioc = Number("--ioc", value("--ioc"), 1, 10000);
    else if (is("--lpm")) a.lpm = Number("--lpm", value("--lpm"), 1, 10000);
    else if (arg == "--tx-device") a.device = "";
    else if (arg.rfind("--tx-device=", 0) == 0) a.device = arg.substr(12);
    else Fail("unknown option " + arg + " (see --help)");
  }
  if (a.mode.empty()) Fail("give the transmission with --mode NAME (see --list-modes)");
  const bool wefax = a.mode == modes::kWefaxModeName;
  if (!wefax && a.mode != modes::kMorvikFaxModeName && !modes::FindSstvMode(a.mode))
    Fail("--mode " + a.mode + ": no such mode (see --list-modes)");
  if (!wefax && (a.ioc || a.lpm)) Fail("--ioc and --lpm apply to --mode wefax only");
  if (wefax) {
    if (!a.ioc) a.ioc = modes::kRadiofaxIocs[0].ioc;
    if (!modes::FindRadiofaxIoc(a.ioc)) Fail("--ioc " + std::to_string(a.ioc) + ": the IOCs are 576 and 288");
    if (!a.lpm) a.lpm = modes::FindRadiofaxIoc(a.ioc)->default_lpm;
    if (!modes::IsRadiofaxLpm(a.lpm)) Fail("--lpm " + std::to_string(a.lpm) + ": the line rates are 60, 90, 120 and 240");
  }
  const std::size_t want = a.device ? 1 : 2;
  if (files.size() != want)
    Fail(a.device ? "give one picture file to play (see --help)" : "give a picture file and an output WAV file (see --help)");
  a.in = files[0];
  if (!a.device) a.out = files[1];
  return a;
}

void Run(const Args& a) {
  // The picture first: a picture that cannot be read leaves no output behind.
  picture::Image pic;
  const modes::SstvMode* sstv = modes::FindSstvMode(a.mode);
  const modes::RadiofaxIoc* ioc = a.ioc ? modes::FindRadiofaxIoc(a.ioc) : nullptr;
  if (sstv) pic = picture::ReadPictureFitted(a.in, sstv->width_px, sstv->height_px);
  else if (ioc) pic = picture::ReadPictureToWidth(a.in, ioc->width_px, kMaxChartRows);
  else pic = picture::ReadPictureFitted(a.in, modes::kMorvikFax.width_px, modes::kMorvikFax.height_lines);
  if (!a.label.empty()) picture::DrawLabel(pic, a.label);

  std::unique_ptr<AudioSink> device;
  std::unique_ptr<encode::WavOutput> file;
  if (a.device) {
    PrepareAudioDeviceNames(nullptr, &*a.device);
    device = OpenPlaybackDevice(*a.device, a.rate);
  } else {
    file = std::make_unique<encode::WavOutput>(a.out, a.rate);
  }
  AudioSink& out = device ? *device : static_cast<AudioSink&>(*file);
  encode::FmSynth synth(out, kAmplitude);
  if (sstv) encode::EncodeSstv(*sstv, pic, synth);
  else if (ioc) encode::EncodeRadiofax(*ioc, a.lpm, pic, synth);
  else encode::EncodeMorvikFax(pic, synth);
  synth.Finish();
  if (file) file->Commit();
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = Parse(argc, argv);
  std::string fault;
  try {
    Run(args);
  } catch (const std::exception& e) {
    fault = e.what();
  }
  if (!fault.empty()) Fail(fault);
  return 0;
}
