/*
 * Turns a picture's report into one line, as text for a person or as a JSON object for a program.
 * Both forms write measured figures with a fixed number of decimals, and each marks one that is
 * not finite in its own way. JSON strings have their control characters escaped, so a line break
 * inside a name cannot split the object over two lines.
 */
#include "service/picture_report.h"

#include <cmath>
#include <cstdio>

#include "platform/input/command_line.h"
#include "platform/utf8.h"

namespace morvik::service {
namespace {

// With `sign` a figure that is not negative gets a plus: 2.5 at one decimal gives "+2.5".
std::string Fixed(double v, int decimals, bool sign = false) {
  if (!std::isfinite(v)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
  return text;
}

// JSON has no notation for NaN or infinity. PictureOutput::CloseOpenPicture sets the clock, offset
// and SNR to NaN, so they arrive here as null.
std::string JsonNumber(double v, int decimals) {
  if (!std::isfinite(v)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

bool IsChart(const PictureReport& r) { return r.start.ioc > 0 || r.start.lpm > 0; }

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass for a
    // control character.
    const auto c = static_cast<unsigned char>(text[i]);
    char escape[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c >= 0x80) {
      // A length of 0 means no valid sequence starts here. A valid one is copied whole, and the
      // `continue` skips the single-byte step below, which would drop a byte.
      if (const std::size_t n = Utf8Length(text, i)) {
        out.append(text, i, n);
        i += n;
        continue;
      }
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

std::string TextLine(const PictureReport& r) {
  char index[16];
  // At least two digits: 3 gives "03", 100 stays "100".
  std::snprintf(index, sizeof index, "%02d", r.index);
  std::string line = PrintableLine(r.file) + "  " + index + "  " + r.start.mode + "  " + Fixed(r.start.start_s, 1) + "-" +
                     Fixed(r.end.end_s, 1) + " s  " + std::to_string(r.end.lines) + " lines  complete " +
                     Fixed(r.end.complete, 2) + "  clock " +
                     Fixed(r.end.clock_ppm, 1, true) + " ppm  offset " + Fixed(r.end.offset_hz, 1, true) + " Hz  SNR " +
                     Fixed(r.end.snr_db, 1) + " dB";
  if (IsChart(r)) line += "  IOC " + std::to_string(r.start.ioc) + "  " + std::to_string(r.start.lpm) + " lpm";
  if (!r.end.levels.empty()) line += "  levels " + r.end.levels;
  if (!r.end.fskid.empty()) line += "  FSK ID " + PrintableLine(r.end.fskid);
  return line + "  " + (r.png.empty() ? std::string("(no picture file)") : PrintableLine(r.png));
}

std::string JsonLine(const PictureReport& r) {
  std::string j = "{\"file\":" + JsonString(r.file) + ",\"index\":" + std::to_string(r.index) +
                  ",\"mode\":" + JsonString(r.start.mode) +
                  ",\"vis\":" + (r.start.vis >= 0 ? std::to_string(r.start.vis) : std::string("null")) +
                  ",\"start_s\":" + JsonNumber(r.start.start_s, 3) + ",\"end_s\":" + JsonNumber(r.end.end_s, 3) +
                  ",\"lines\":" + std::to_string(r.end.lines) +
                  ",\"complete\":" + JsonNumber(r.end.complete, 2) + ",\"width\":" + std::to_string(r.width) +
                  ",\"height\":" + std::to_string(r.height) + ",\"clock_ppm\":" + JsonNumber(r.end.clock_ppm, 1) +
                  ",\"offset_hz\":" + JsonNumber(r.end.offset_hz, 1) + ",\"snr_db\":" + JsonNumber(r.end.snr_db, 1);
  if (IsChart(r)) j += ",\"ioc\":" + std::to_string(r.start.ioc) + ",\"lpm\":" + std::to_string(r.start.lpm);
  // For a picture that is no chart both keys are present even when empty, as null.
  if (!IsChart(r))
    j += std::string(",\"levels\":") + (r.end.levels.empty() ? "null" : JsonString(r.end.levels)) +
         ",\"fskid\":" + (r.end.fskid.empty() ? "null" : JsonString(r.end.fskid));
  return j + ",\"png\":" + (r.png.empty() ? std::string("null") : JsonString(r.png)) + "}";
}

}  // namespace morvik::service
