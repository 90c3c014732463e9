// The picture programs' readers of outside files, for the fuzzers: ordinary picture files through
// libvips (morvik-convert's and morvik-encode's path: header limits, decoding, colour, scaling)
// and the station's own .stv and .480 files read back into pictures and written as PNG.
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "picture/picture_reader.h"
#include "picture/picture_writer.h"
#include "picture/station_files.h"
#include "picture/station_pictures.h"
#include "reliability/fuzz_inputs.h"

namespace morvik::fuzz {
namespace {

[[noreturn]] void Broken(const std::string& what) { throw BrokenPromise(what); }

struct Box {
  int width, height;
};
// The sizes the programs ask for: the SSTV send areas, the fax picture, an SSTV mode, a chart.
constexpr Box kBoxes[] = {{256, 200}, {120, 100}, {512, 480}, {320, 256}, {904, 64}};

}  // namespace

// [box][picture file bytes]: read and fitted, or refused with a PictureError; nothing else.
void PictureFileInput(const std::uint8_t* data, std::size_t size) {
  const Box box = kBoxes[(size > 0 ? data[0] : 0) % std::size(kBoxes)];
  const std::span<const std::uint8_t> bytes = size > 0 ? std::span(data + 1, size - 1) : std::span(data, 0);
  try {
    const picture::Image image = picture::DecodePictureFitted(bytes, "input", box.width, box.height);
    if (image.width != box.width || image.height != box.height || image.channels != 3 ||
        image.pixels.size() != static_cast<std::size_t>(box.width) * box.height * 3)
      Broken("a picture read came out " + std::to_string(image.width) + " x " + std::to_string(image.height));
  } catch (const picture::PictureError& e) {
    const std::string line = e.what();
    if (line.empty() || line.find('\n') != std::string::npos) Broken("the refusal is not one line: " + line);
  }
}

// [kind][file bytes]: a .stv (kind even) or .480 file parsed, its picture written as PNG; a file
// refused leaves no PNG.
void StationPictureInput(const std::uint8_t* data, std::size_t size) {
  const bool stv = size == 0 || data[0] % 2 == 0;
  const std::span<const std::uint8_t> bytes = size > 0 ? std::span(data + 1, size - 1) : std::span(data, 0);
  bool refused = false;
  try {
    const picture::Image grey = stv ? picture::PictureOfStvScreen(picture::ParseStvFile(bytes, "in.stv"))
                                    : picture::PictureOfFaxSteps(picture::ParseFaxFile(bytes, "in.480"));
    if (grey.channels != 1 || grey.height != (stv ? 200 : 480)) Broken("station picture of the wrong shape");
    picture::WritePicture("out.png", picture::Magnify(grey, 1 + (size > 1 ? data[1] % 3 : 0)));
  } catch (const picture::PictureError&) {
    refused = true;
  }
  if (refused == std::filesystem::exists("out.png")) Broken(refused ? "a refused file left a PNG" : "no PNG written");
}

}  // namespace morvik::fuzz
