/*
 * Turns a URL path and its query arguments into a Response. Routes::Get compares the fixed paths
 * first, then parses an id out of the others, and hands over to a handler that asks the log reader
 * for records. Pages and JSON travel in the body, while picture files travel as an open descriptor
 * that the Response owns. The reader may be null, so handlers test it before use. A LogError
 * thrown on the way ends in Get as a 503.
 */
#include "web/routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "log/log_folder.h"
#include "log/sqlite_db.h"
#include "log/thumbnail.h"
#include "web/assets.h"
#include "web/gallery_page.h"
#include "web/picture_json.h"
#include "web/text_escape.h"

namespace morvik::web {
namespace {

constexpr int kGalleryPage = 48;
// "/picture/" and "/pictures/" differ at the ninth character, so no path matches both and the
// order of the id tests in Get does not matter.
constexpr std::string_view kPicturesPrefix = "/pictures/", kThumbsPrefix = "/thumbs/", kPagePrefix = "/picture/",
                           kApiPicturePrefix = "/api/pictures/";
constexpr std::size_t kMaxFilterLength = 200;

// A whole number (0 and up) and nothing else.
std::optional<std::int64_t> Count(std::string_view text) {
  std::int64_t v = 0;
  // Eighteen digits reach at most 999,999,999,999,999,999, which fits in int64, so from_chars
  // cannot overflow and its result needs no check. The digit test refuses "-5", and also "12a",
  // which from_chars alone would read as 12.
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// A picture's id: a whole number from 1.
std::optional<std::int64_t> Id(std::string_view text) {
  const auto v = Count(text);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// "<prefix><id><suffix>" -> id.
std::optional<std::int64_t> IdBetween(const std::string& path, std::string_view prefix, std::string_view suffix) {
  // At least one character must stand between prefix and suffix, which also keeps the length below
  // from wrapping. "/pictures/12.png" has 16 characters, less 10 and 4 leaves "12".
  if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  return Id(std::string_view(path).substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
}

Response Asset(std::string_view body, const char* type) {
  Response r;
  r.type = type;
  r.body = body;
  r.cache = "max-age=300";
  return r;
}

Response Json(std::string body) {
  Response r;
  r.type = "application/json";
  r.body = std::move(body);
  return r;
}

// text_escape.h has an Html as well, which takes a string_view and escapes it. A std::string
// argument picks this one, which sends the markup unchanged.
Response Html(std::string body, int status = 200) {
  Response r;
  r.status = status;
  r.type = "text/html; charset=utf-8";
  r.body = std::move(body);
  return r;
}

std::string Arg(const QueryArgument& query, const char* name) {
  auto v = query(name);
  // An overlong filter counts as absent and is dropped, unlike a malformed number, which makes
  // ReadQuery fail.
  if (!v || v->size() > kMaxFilterLength) return {};
  return *v;
}

// The filters and paging of the gallery and the API; nullopt for a malformed value.
std::optional<log::PictureQuery> ReadQuery(const QueryArgument& query, int default_limit) {
  log::PictureQuery q;
  q.limit = default_limit;
  for (const char* name : {"since", "before", "limit"}) {
    const auto v = query(name);
    // A blank value, as in "since=&limit=", counts as absent, not as malformed.
    if (!v || v->empty()) continue;
    // Zero is a valid since but not a valid before or limit, so "limit=0" is refused.
    const auto n = std::string_view(name) == "since" ? Count(*v) : Id(*v);
    if (!n) return std::nullopt;
    // A limit above kMaxQueryLimit is lowered, not refused. The minimum is taken in 64 bits,
    // before the cast to int could cut a large number.
    if (std::string_view(name) == "since") q.since = *n;
    else if (std::string_view(name) == "before") q.before = *n;
    else q.limit = static_cast<int>(std::min<std::int64_t>(*n, log::kMaxQueryLimit));
  }
  q.mode = Arg(query, "mode");
  q.source = Arg(query, "source");
  q.fskid = Arg(query, "fskid");
  q.day = Arg(query, "day");
  if (!q.day.empty() && !log::NextDay(q.day)) return std::nullopt;
  return q;
}

// Opens `relative` (a plain name, or "thumbs/<plain name>") inside `folder` without following a
// link at either step, so nothing outside the folder is ever sent.
int OpenInFolder(const std::filesystem::path& folder, const std::string& relative) {
  std::string dir_part, name = relative;
  // Splits at the first slash; a further slash stays in the name, for IsPlainFileName to judge.
  if (const auto slash = relative.find('/'); slash != std::string::npos) {
    dir_part = relative.substr(0, slash);
    name = relative.substr(slash + 1);
    if (dir_part != log::kThumbFolder) return -1;
  }
  if (!log::IsPlainFileName(name)) return -1;
  // No O_NOFOLLOW here: the configured folder may itself be reached through a link.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  int inner = dir;
  if (!dir_part.empty()) {
    // O_NOFOLLOW covers just the last part of a path, so the subfolder gets its own open. The
    // outer descriptor is closed whether this works or not, leaving one to close below.
    inner = ::openat(dir, dir_part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (inner < 0) return -1;
  }
  const int fd = ::openat(inner, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(inner);
  return fd;
}

// A file name for a download: letters, digits, '.', '-' and '_' only.
std::string DownloadName(const std::string& name) {
  std::string out;
  // Works byte by byte, so a two-byte UTF-8 letter can become "__". Quotes and line breaks are
  // replaced too and cannot end the quoted name in the header.
  for (const char c : name)
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
  return out.empty() ? "picture.png" : out;
}

}  // namespace

Response NotFound() {
  Response r = Html(NotFoundHtml(), 404);
  return r;
}

Response TextResponse(int status, const std::string& text) {
  Response r;
  r.status = status;
  r.body = text + "\n";
  return r;
}

// The reader is held as a plain pointer and not deleted here, so it has to outlive this object.
Routes::Routes(std::filesystem::path folder, log::LogReader* reader) : folder_(std::move(folder)), reader_(reader) {}

Response Routes::Get(const std::string& path, const QueryArgument& query) const {
  try {
    if (path == "/") return Asset(assets::kLiveHtml, "text/html; charset=utf-8");
    if (path == "/live.js") return Asset(assets::kLiveJs, "text/javascript; charset=utf-8");
    if (path == "/style.css") return Asset(assets::kStyleCss, "text/css; charset=utf-8");
    if (path == "/gallery") return Gallery(query);
    if (path == "/api/pictures") return PicturesApi(query);
    if (path == "/api/live") {
      Response r;
      r.live = true;
      r.type = "text/event-stream";
      r.cache = "no-store";
      return r;
    }
    if (path == "/latest.png") return Latest(query, true);
    if (path == "/latest.json") return Latest(query, false);
    if (const auto id = IdBetween(path, kPagePrefix, "")) return PicturePage(*id);
    // The presence of download decides, not its value: "download=0" also gives an attachment.
    if (const auto id = IdBetween(path, kPicturesPrefix, ".png"))
      return PictureFile(*id, false, query("download").has_value());
    if (const auto id = IdBetween(path, kThumbsPrefix, ".jpg")) return PictureFile(*id, true, false);
    if (const auto id = IdBetween(path, kApiPicturePrefix, "")) {
      const auto p = reader_ ? reader_->Picture(*id) : std::nullopt;
      if (!p || p->missing) return NotFound();
      return Json(PictureJson(*p));
    }
  } catch (const log::LogError&) {
    return TextResponse(503, "the picture log cannot be read just now");
  }
  return NotFound();
}

Response Routes::Gallery(const QueryArgument& query) const {
  const auto q = ReadQuery(query, kGalleryPage);
  if (!q) return TextResponse(400, "bad filter or page");
  GalleryView view;
  view.query = *q;
  // The gallery has no since filter: the value is overwritten with -1, which Count cannot return.
  // A malformed since has already led to the 400 above.
  view.query.since = -1;
  if (reader_) {
    // Asks for 49 rows to learn whether a next page exists without counting. With 49 back, more is
    // set and the extra row dropped; with exactly 48, there is no next page.
    log::PictureQuery one_more = view.query;
    one_more.limit = kGalleryPage + 1;
    view.pictures = reader_->Pictures(one_more);
    view.more = view.pictures.size() > static_cast<std::size_t>(kGalleryPage);
    if (view.more) view.pictures.pop_back();
    view.modes = reader_->Modes();
    view.sources = reader_->Sources();
    view.call_signs = reader_->CallSigns();
  }
  return Html(GalleryHtml(view));
}

Response Routes::PicturePage(std::int64_t id) const {
  const auto p = reader_ ? reader_->Picture(id) : std::nullopt;
  if (!p || p->missing) return NotFound();
  return Html(PictureHtml(*p));
}

Response Routes::PictureFile(std::int64_t id, bool thumb, bool download) const {
  const auto p = reader_ ? reader_->Picture(id) : std::nullopt;
  if (!p || p->missing || (thumb && p->thumb.empty())) return NotFound();
  const int fd = OpenInFolder(folder_, thumb ? p->thumb : p->png);
  if (fd < 0) return NotFound();
  struct stat st {};
  // Checks the open descriptor, not the path, so type and size belong to the very file that will
  // be sent. A directory can be opened for reading too, hence S_ISREG.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return NotFound();
  }
  Response r;
  r.fd = fd;
  r.size = static_cast<std::uint64_t>(st.st_size);
  r.type = thumb ? "image/jpeg" : "image/png";
  r.cache = "max-age=86400";  // a logged file never changes under its id
  if (download) r.headers.push_back({"Content-Disposition", "attachment; filename=\"" + DownloadName(p->png) + "\""});
  return r;
}

Response Routes::PicturesApi(const QueryArgument& query) const {
  const auto q = ReadQuery(query, 50);
  if (!q) return TextResponse(400, "since, before and limit are whole numbers; day is YYYY-MM-DD");
  if (!reader_) return Json("{\"pictures\":[]}");
  return Json(PicturesJson(reader_->Pictures(*q)));
}

Response Routes::Latest(const QueryArgument& query, bool png) const {
  const std::string source = Arg(query, "source");
  const auto p = reader_ ? reader_->Latest(source) : std::nullopt;
  if (!p) return NotFound();
  if (!png) {
    Response r = Json(PictureJson(*p));
    r.cache = "no-cache";
    return r;
  }
  Response r = PictureFile(p->id, false, false);
  // Replaces the one-day caching PictureFile sets: this URL shows another picture as soon as a
  // newer one is logged.
  r.cache = "no-cache";
  return r;
}

}  // namespace morvik::web
