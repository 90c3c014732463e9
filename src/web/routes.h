#pragma once
// What each URL of the gallery answers. Reads the picture log and the live feed only; files are
// found by the id a URL names, through the log, never by a path taken from the URL.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/log_reader.h"
#include "web/live_feed.h"

namespace morvik::web {

struct Response {
  int status = 200;
  std::string type = "text/plain; charset=utf-8";
  std::string body;
  int fd = -1;             // a file to send instead of the body (the response owns it)
  std::uint64_t size = 0;  // its length
  bool live = false;       // the server-sent events of /api/live
  std::string cache = "no-cache";
  std::vector<std::pair<std::string, std::string>> headers;
};

// A query argument by name; nullopt when absent.
using QueryArgument = std::function<std::optional<std::string>(const char* name)>;

class Routes {
 public:
  // `reader` may be null (no log: the gallery is empty).
  Routes(std::filesystem::path folder, log::LogReader* reader);
  Response Get(const std::string& path, const QueryArgument& query) const;

 private:
  Response Gallery(const QueryArgument& query) const;
  Response PicturePage(std::int64_t id) const;
  Response PictureFile(std::int64_t id, bool thumb, bool download) const;
  Response PicturesApi(const QueryArgument& query) const;
  Response Latest(const QueryArgument& query, bool png) const;

  std::filesystem::path folder_;
  log::LogReader* reader_;
};

Response NotFound();
Response TextResponse(int status, const std::string& text);

}  // namespace morvik::web
