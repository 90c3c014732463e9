#pragma once
// A logged picture as the API gives it: the fields of morvik-decode --json, plus its id, source,
// times, the figures the log keeps, and the URLs of its file, thumbnail and page.
#include <string>
#include <vector>

#include "log/picture_record.h"

namespace morvik::web {

std::string PictureJson(const log::PictureRecord& r);
std::string PicturesJson(const std::vector<log::PictureRecord>& pictures);

// The URLs the server gives a picture, made from its id alone.
std::string PictureFileUrl(std::int64_t id);
std::string ThumbUrl(std::int64_t id);
std::string PicturePageUrl(std::int64_t id);

// A number with `decimals`, or null when there is none.
std::string JsonNumber(const std::optional<double>& v, int decimals);

}  // namespace morvik::web
