#pragma once
// The gallery's HTML pages, made on the server with every text escaped where it lands: the
// thumbnails (newest first, paged, filtered) and a page a picture.
#include <optional>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "log/picture_record.h"

namespace morvik::web {

struct GalleryView {
  log::PictureQuery query;          // the filters shown
  std::vector<log::PictureRecord> pictures;
  bool more = false;                // older pictures exist past the last shown
  std::vector<std::string> modes, sources, call_signs;
};

std::string GalleryHtml(const GalleryView& view);
std::string PictureHtml(const log::PictureRecord& picture);
std::string NotFoundHtml();

}  // namespace morvik::web
