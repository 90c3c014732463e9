/*
 * Writes log records as JSON text by plain concatenation, in a fixed key order. PicturesJson joins
 * the objects PictureJson makes into one array. String values go through JsonString, which adds
 * the quotes and escapes. The three URL helpers mirror the prefixes and suffixes that Routes::Get
 * parses, so both sides have to change together.
 */
#include "web/picture_json.h"

#include <cmath>
#include <cstdio>

#include "web/text_escape.h"

namespace morvik::web {
namespace {

std::string Text(const std::string& v) { return v.empty() ? "null" : JsonString(v); }

}  // namespace

std::string JsonNumber(const std::optional<double>& v, int decimals) {
  // JSON has no literal for NaN or infinity; printf would write nan or inf and break the whole
  // document.
  if (!v || !std::isfinite(*v)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *v);
  return text;
}

std::string PictureFileUrl(std::int64_t id) { return "/pictures/" + std::to_string(id) + ".png"; }
std::string ThumbUrl(std::int64_t id) { return "/thumbs/" + std::to_string(id) + ".jpg"; }
std::string PicturePageUrl(std::int64_t id) { return "/picture/" + std::to_string(id); }

std::string PictureJson(const log::PictureRecord& r) {
  std::string j = "{\"id\":" + std::to_string(r.id) + ",\"source\":" + JsonString(r.source) +
                  ",\"file\":" + Text(r.recording) + ",\"index\":" + std::to_string(r.index) +
                  ",\"mode\":" + JsonString(r.mode) + ",\"vis\":" + (r.vis ? std::to_string(*r.vis) : "null") +
                  ",\"start_utc\":" + JsonString(log::UtcText(r.start_utc_ms)) +
                  ",\"end_utc\":" + JsonString(log::UtcText(r.end_utc_ms)) + ",\"start_s\":" + JsonNumber(r.start_s, 3) +
                  ",\"end_s\":" + JsonNumber(r.end_s, 3) + ",\"lines\":" + std::to_string(r.lines) +
                  ",\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) +
                  ",\"complete\":" + JsonNumber(r.complete, 3) + ",\"clock_ppm\":" + JsonNumber(r.clock_ppm, 1) +
                  ",\"offset_hz\":" + JsonNumber(r.offset_hz, 1) + ",\"snr_db\":" + JsonNumber(r.snr_db, 1) +
                  ",\"levels\":" + Text(r.levels) + ",\"fskid\":" + Text(r.fskid);
  // Both keys or neither: one value above 0 brings both, so ioc 576 with lpm 0 gives
  // "ioc":576,"lpm":0.
  if (r.ioc > 0 || r.lpm > 0) j += ",\"ioc\":" + std::to_string(r.ioc) + ",\"lpm\":" + std::to_string(r.lpm);
  // ThumbUrl needs only the id and would name a thumbnail that does not exist, so an empty thumb
  // gives null; Routes::PictureFile answers such a URL with 404.
  j += ",\"png\":" + JsonString(r.png) + ",\"url\":" + JsonString(PictureFileUrl(r.id)) +
       ",\"thumb_url\":" + (r.thumb.empty() ? std::string("null") : JsonString(ThumbUrl(r.id))) +
       ",\"page_url\":" + JsonString(PicturePageUrl(r.id)) + "}";
  return j;
}

std::string PicturesJson(const std::vector<log::PictureRecord>& pictures) {
  std::string j = "{\"pictures\":[";
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (i) j += ',';
    j += PictureJson(pictures[i]);
  }
  return j + "]}";
}

}  // namespace morvik::web
