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

namespace {

using namespace morvik::picture;

constexpr const char* kProgram = "morvik-convert";
constexpr int kExitBad = 2;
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
    "Options:\n"
    "  --for bw8     to .stv: fill the part the 8-second send reads instead (every other pixel of\n"
    "                columns 57..295 on rows 0, 2, ..., 198)\n"
    "  --dither      to .480: spread the grey steps by error diffusion\n"
    "  --scale N     from .stv/.480: each pixel N x N (1..16, default 1)\n"
    "  --help, --version\n"
    "A file that cannot be read or written ends the run with one line and status 2; no partial\n"
    "output file is left.\n";

enum class Kind { kStv, kFax, kPicture, kOther };

Kind KindOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  std::string e = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == ".stv") return Kind::kStv;
  if (e == ".480") return Kind::kFax;
  return Kind::kPicture;
}

struct Args {
  std::string in, out;
  bool bw8 = false, dither = false, scale_given = false;
  int scale = 1;
};

[[noreturn]] void Fail(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  std::exit(kExitBad);
}

Args Parse(int argc, char** argv) {
  Args a;
  std::vector<std::string> files;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const std::string& option) -> std::string {
      const std::string prefix = option + "=";
      if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
      if (i + 1 >= argc) Fail(option + " needs a value");
      return argv[++i];
    };
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("%s %s\n", kProgram, MORVIK_VERSION);
      std::exit(0);
    } else if (arg == "--dither") {
      a.dither = true;
    } else if (arg == "--for" || arg.rfind("--for=", 0) == 0) {
      const std::string v = value("--for");
      if (v == "bw8") a.bw8 = true;
      else if (v != "bw36") Fail("--for " + v + ": the send areas are bw8 and bw36");
    } else if (arg == "--scale" || arg.rfind("--scale=", 0) == 0) {
      const std::string v = value("--scale");
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 1 || n > kMaxScale) Fail("--scale " + v + ": a whole number from 1 to 16");
      a.scale = static_cast<int>(n);
      a.scale_given = true;
    } else {
      Fail("unknown option " + arg + " (see --help)");
    }
  }
  if (files.size() != 2) Fail("give one input and one output file (see --help)");
  a.in = files[0];
  a.out = files[1];
  return a;
}

void Convert(const Args& a) {
  const Kind in = KindOf(a.in), out = KindOf(a.out);
  const bool to_station = out == Kind::kStv || out == Kind::kFax;
  const bool from_station = in == Kind::kStv || in == Kind::kFax;
  if (to_station == from_station)
    Fail(a.in + " -> " + a.out + ": one of the two must be a station file (.stv or .480) and the other a picture");
  if (a.bw8 && out != Kind::kStv) Fail("--for applies to .stv output only");
  if (a.dither && out != Kind::kFax) Fail("--dither applies to .480 output only");
  if (a.scale_given && !from_station) Fail("--scale applies to .stv and .480 input only");
  if (from_station && OutputFormatOf(a.out) == OutputFormat::kNone)
    Fail(a.out + ": pictures are written as .png or .jpg");

  if (out == Kind::kStv) {
    const SstvSendArea& area = a.bw8 ? kSend8Area : kSend36Area;
    const Image rgb = ReadPictureFitted(a.in, area.columns, area.rows);
    const std::vector<std::uint8_t> file = StvFileBytes(StvScreenOf(rgb, area));
    WriteFileAtomically(a.out, file);
  } else if (out == Kind::kFax) {
    const Image rgb = ReadPictureFitted(a.in, kFaxWidth, kFaxHeight);
    WriteFileAtomically(a.out, FaxFileBytes(FaxStepsOf(rgb, a.dither)));
  } else {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(a.in, morvik::kFaxPictureFileBytes + morvik::kSstvFileBytes);
    const Image grey = in == Kind::kStv ? PictureOfStvScreen(ParseStvFile(bytes, a.in))
                                        : PictureOfFaxSteps(ParseFaxFile(bytes, a.in));
    WritePicture(a.out, Magnify(grey, a.scale));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = Parse(argc, argv);
  try {
    Convert(args);
  } catch (const PictureError& e) {
    Fail(e.what());
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return 0;
}
