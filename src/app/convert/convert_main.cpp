// morvik-convert IN OUT: ordinary picture files to and from the station's own (.stv, .480).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "picture/file_output.h"
#include "picture/picture_reader.h"
#include "picture/picture_writer.h"
#include "picture/station_files.h"
#include "picture/station_pictures.h"
#include "platform/input/command_line.h"
#include "platform/program_output.h"

namespace {

using namespace morvik;
using namespace morvik::picture;

// Used both as the prefix of the fault lines and as the name that --version prints.
constexpr const char* kProgram = "morvik-convert";
// The upper bound handed to the --scale parser. The help text spells out 1..16 on its own, so a
// change here needs one there too.
constexpr int kMaxScale = 16;

constexpr const char* kHelp =
    "Usage: morvik-convert [options] IN OUT\n"
    "Converts by the files' extensions, both ways, between ordinary picture files and the\n"
    "station's own:\n"
    "  picture -> name.stv   SSTV picture: scaled (aspect kept, centred on black) into columns\n"
    "                        64..319 of rows 0..199, the part the 36-second send transmits\n"
    "  picture -> name.480   fax picture: scaled into the 512 x 480 picture area, 16 grey steps\n"
    "  name.stv|name.480 -> picture.png|picture.jpg   the picture alone, grey as the station shows it\n"
    "Pictures read: PNG, JPEG, BMP, GIF, WebP, TIFF; written: PNG, JPEG.\n"
    "\n"
    "Options:\n"
    "  --for bw8     to .stv: fill the part the 8-second send reads instead (every other pixel of\n"
    "                columns 57..295 on rows 0, 2, ..., 198)\n"
    "  --dither      to .480: spread the grey steps by error diffusion\n"
    "  --scale N     from .stv/.480: each pixel N x N (1..16, default 1)\n"
    "  -h, --help, --version\n"
    "\n"
    "A file that cannot be read or written ends the run with one line and status 2; no partial\n"
    "output file is left, and a device or FIFO standing at OUT is written into, never replaced.\n";

enum class Kind { kStv, kFax, kPicture, kOther };

// Takes the kind from the last path component only: in "shots.stv/out" the dot lies before the
// slash, so the extension counts as empty. Everything that is not .stv or .480 comes back as
// kPicture, even a name with no extension, which leaves unsupported picture types to the checks
// and readers that run later.
Kind KindOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  std::string e = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
  // Lower-casing makes NAME.STV match. The cast to unsigned char is needed because tolower is
  // undefined for negative values, which a plain char can hold for bytes above 127.
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == ".stv") return Kind::kStv;
  if (e == ".480") return Kind::kFax;
  return Kind::kPicture;
}

struct Args {
  enum class Action { kConvert, kHelp, kVersion };
  Action action = Action::kConvert;
  std::string in, out;
  bool bw8 = false, dither = false, scale_given = false;
  int scale = 1;
};

// Reads all words first and judges them afterwards, since --for, --dither and --scale may stand
// before the file names that decide whether they apply. Throws UsageError on the first conflict;
// no file is opened here.
Args Parse(const std::vector<std::string>& words) {
  Args a;
  std::vector<std::string> files;
  ArgReader arg(words, {.flags = {"-h"}, .with_value = {}});
  while (arg.Next()) {
    if (arg.IsOperand()) {
      files.push_back(arg.Word());
    } else if (arg.Is("--help") || arg.Is("-h")) {
      arg.NoValue();
      a.action = Args::Action::kHelp;
    } else if (arg.Is("--version")) {
      arg.NoValue();
      a.action = Args::Action::kVersion;
    } else if (arg.Is("--dither")) {
      arg.NoValue();
      a.dither = true;
    } else if (arg.Is("--for")) {
      const std::string v = arg.Value();
      // bw36 names the area used by default, so it passes without setting anything.
      if (v == "bw8") a.bw8 = true;
      else if (v != "bw36") throw UsageError("--for " + v + ": the send areas are bw8 and bw36");
    } else if (arg.Is("--scale")) {
      a.scale = arg.Integer(1, kMaxScale);
      // Remembered apart from the value, because --scale 1 equals the default and must still be
      // refused when the input is a picture.
      a.scale_given = true;
    } else {
      arg.Unknown();
    }
  }
  // Help and version need no files, so they leave before the operand count is checked. A bad
  // option elsewhere on the line has already thrown inside the loop.
  if (a.action != Args::Action::kConvert) return a;
  if (files.size() != 2) throw UsageError("give one input and one output file (see --help)");
  a.in = files[0];
  a.out = files[1];
  const Kind in = KindOf(a.in), out = KindOf(a.out);
  const bool to_station = out == Kind::kStv || out == Kind::kFax;
  const bool from_station = in == Kind::kStv || in == Kind::kFax;
  // Equality catches both bad pairs at once: a.png to b.jpg gives false and false, a.stv to b.480
  // gives true and true. Past this point exactly one side is a station file, which Convert relies
  // on.
  if (to_station == from_station)
    throw UsageError(a.in + " -> " + a.out + ": one of the two must be a station file (.stv or .480) and the other a picture");
  if (a.bw8 && out != Kind::kStv) throw UsageError("--for: for .stv output only");
  if (a.dither && out != Kind::kFax) throw UsageError("--dither: for .480 output only");
  if (a.scale_given && !from_station) throw UsageError("--scale: for .stv and .480 input only");
  // Checked here so that an output name such as x.gif fails as a usage error before the input is
  // read.
  if (from_station && OutputFormatOf(a.out) == OutputFormat::kNone)
    throw UsageError(a.out + ": pictures are written as .png or .jpg");
  return a;
}

// Expects arguments that Parse has accepted. Each branch builds its result in memory and writes
// last, so a failure while reading or converting leaves OUT unwritten.
void Convert(const Args& a) {
  const Kind in = KindOf(a.in), out = KindOf(a.out);
  // An output that is the input is refused before anything is read.
  CheckOutputPath(a.out, {a.in});
  if (out == Kind::kStv) {
    // The same area gives the size the picture is fitted to and the place its pixels take on the
    // screen, so both calls below must be given the same one.
    const SstvSendArea& area = a.bw8 ? kSend8Area : kSend36Area;
    const Image rgb = ReadPictureFitted(a.in, area.columns, area.rows);
    const std::vector<std::uint8_t> file = StvFileBytes(StvScreenOf(rgb, area));
    WriteFileAtomically(a.out, file);
  } else if (out == Kind::kFax) {
    const Image rgb = ReadPictureFitted(a.in, kFaxWidth, kFaxHeight);
    WriteFileAtomically(a.out, FaxFileBytes(FaxStepsOf(rgb, a.dither)));
  } else {
    // The size passed is the sum of the two station file sizes, so one call serves either kind;
    // the parser chosen below then deals with the bytes.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(a.in, morvik::kFaxPictureFileBytes + morvik::kSstvFileBytes);
    // The output is a picture here, so Parse guarantees a station input, and anything that is not
    // .stv must be .480.
    const Image grey = in == Kind::kStv ? PictureOfStvScreen(ParseStvFile(bytes, a.in))
                                        : PictureOfFaxSteps(ParseFaxFile(bytes, a.in));
    WritePicture(a.out, Magnify(grey, a.scale));
  }
}

}  // namespace

// Bad usage returns at once, before anything goes to standard output; the three actions share the
// exit through CloseStandardOutput at the end.
int main(int argc, char** argv) {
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
    case Args::Action::kConvert:
      try {
        // Set up before Convert starts, so that it is in force by the time an output file is being
        // written.
        RemoveTemporaryOnStopSignals();
        Convert(args);
      } catch (const std::exception& e) {
        // A failed conversion becomes one line and a status instead of an uncaught exception.
        PrintFault(kProgram, e.what());
        status = kExitBadUse;
      }
      break;
  }
  return CloseStandardOutput(kProgram, status);
}
