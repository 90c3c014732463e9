/*
 * Keeps the log's rows and the folder's PNG files in agreement. Reconcile lists the folder, reads
 * the rows, marks those whose file came or went, then adds unknown files with figures from their
 * name, header and modification time. RemoveOldPictures deletes files and rows by age. Names read
 * back from the log must pass IsPlainFileName before they are joined to the folder path.
 */
#include "log/log_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "log/log_schema.h"
#include "log/thumbnail.h"

namespace morvik::log {
namespace {

namespace fs = std::filesystem;

// 24LL keeps products with a day count 64-bit: 25 days are 2,160,000,000 ms, more than a 32-bit
// int holds.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digit checks come first because std::stoi throws on other text. 20240131-120000- gives
// 2024-01-31 12:00:00 UTC, whatever the machine's time zone.
std::optional<std::int64_t> LiveNameTime(const std::string& name) {
  // "YYYYMMDD-HHMMSS-"
  if (name.size() < 16 || name[8] != '-' || name[15] != '-' || !AllDigits(name.substr(0, 8)) ||
      !AllDigits(name.substr(9, 6)))
    return std::nullopt;
  std::tm utc{};
  utc.tm_year = std::stoi(name.substr(0, 4)) - 1900;
  utc.tm_mon = std::stoi(name.substr(4, 2)) - 1;
  utc.tm_mday = std::stoi(name.substr(6, 2));
  utc.tm_hour = std::stoi(name.substr(9, 2));
  utc.tm_min = std::stoi(name.substr(11, 2));
  utc.tm_sec = std::stoi(name.substr(13, 2));
  return static_cast<std::int64_t>(timegm(&utc)) * 1000;
}

std::int64_t ModifiedUtcMs(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The error_code form does not throw, so a file already gone does not stop the removal of the
// others.
void RemoveFile(const fs::path& folder, const std::string& relative) {
  std::error_code ec;
  fs::remove(folder / relative, ec);
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  // Refusing a leading dot also rules out "." and ".."; a NUL would cut the path short as a C
  // string.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::optional<NamedPicture> ParsePictureName(const std::string& name, std::span<const std::string> mode_names) {
  if (!IsPlainFileName(name) || !EndsWith(name, ".png")) return std::nullopt;
  const std::string stem = name.substr(0, name.size() - 4);
  // A taken name gets "-2", "-3", ...; a mode's name may itself end in digits ("sc2-180").
  std::vector<std::string> candidates{stem};
  if (const auto dash = stem.rfind('-'); dash != std::string::npos && AllDigits(stem.substr(dash + 1)))
    candidates.push_back(stem.substr(0, dash));
  // The whole stem is tried first, and the longest matching mode wins. With modes 180 and sc2-180,
  // x-sc2-180.png is sc2-180; x-sc2-180-2.png matches only once -2 is cut off.
  for (const std::string& c : candidates) {
    const std::string* best = nullptr;
    for (const std::string& mode : mode_names)
      if (EndsWith(c, "-" + mode) && c.size() > mode.size() + 1 && (!best || mode.size() > best->size())) best = &mode;
    if (best) return NamedPicture{*best, LiveNameTime(name)};
  }
  return std::nullopt;
}

std::optional<PngSize> ReadPngSize(const fs::path& file) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::ifstream in(file, std::ios::binary);
  // Signature in bytes 0..7, chunk length 8..11, chunk type 12..15, width 16..19, height 20..23.
  unsigned char header[24];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::memcmp(header, kSignature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) return std::nullopt;
  // PNG numbers are big-endian: 00 00 01 40 is 320. The casts come before the shifts because a
  // high byte promoted to int could overflow.
  auto be32 = [&](int at) {
    return static_cast<std::uint32_t>(header[at]) << 24 | static_cast<std::uint32_t>(header[at + 1]) << 16 |
           static_cast<std::uint32_t>(header[at + 2]) << 8 | header[at + 3];
  };
  const std::uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0 || w > (1u << 24) || h > (1u << 24)) return std::nullopt;
  return PngSize{static_cast<int>(w), static_cast<int>(h)};
}

ReconcileCounts Reconcile(Db& db, const fs::path& folder, std::span<const std::string> mode_names,
                          const std::function<std::string(const std::string& png)>& thumbnail) {
  ReconcileCounts counts;
  std::set<std::string> on_disk;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // is_regular_file follows links, so links need their own test to stay out.
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && ParsePictureName(name, mode_names)) on_disk.insert(name);
  }
  struct Known {
    std::int64_t id;
    bool missing;
  };
  // Thumbnails a kill left half made.
  for (fs::directory_iterator it(folder / kThumbFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(".thumb-", 0) == 0) fs::remove(it->path(), ec);
  ec.clear();
  std::map<std::string, Known> logged;
  {
    Statement s(db, "SELECT png, id, missing FROM pictures");
    while (s.Step()) logged[s.Text(0)] = Known{s.Int(1), s.Int(2) != 0};
  }
  Transaction t(db);
  Statement mark(db, "UPDATE pictures SET missing = ? WHERE id = ?");
  for (const auto& [png, known] : logged) {
    // The second test finds logged files the scan passed over, such as one whose mode is no longer
    // in mode_names. A logged name that is not plain counts as gone.
    const bool there = on_disk.count(png) > 0 || (IsPlainFileName(png) && fs::is_regular_file(folder / png, ec));
    if (there == !known.missing) continue;
    mark.Bind(1, static_cast<std::int64_t>(there ? 0 : 1)).Bind(2, known.id);
    mark.Step();
    mark.Reset();
    ++(there ? counts.back : counts.gone);
  }
  t.Commit();
  for (const std::string& png : on_disk) {
    // Rows marked missing are in this map too, so a file that came back is not added twice.
    if (logged.count(png)) continue;
    const auto size = ReadPngSize(folder / png);
    if (!size) continue;  // a PNG cut short is no picture of ours: never renamed into place
    // The dereference holds because on_disk takes only names that parsed with the same mode_names.
    const NamedPicture named = *ParsePictureName(png, mode_names);
    PictureRecord r;
    r.mode = named.mode;
    r.end_utc_ms = ModifiedUtcMs(folder / png);
    r.start_utc_ms = named.start_utc_ms.value_or(r.end_utc_ms);
    r.width = size->width;
    r.height = r.lines = size->height;
    r.png = png;
    r.thumb = thumbnail(png);
    // One transaction per picture: a kill midway keeps those already added, and the next run
    // adopts the rest.
    Transaction add(db);
    InsertRecord(db, r);
    add.Commit();
    ++counts.adopted;
  }
  return counts;
}

int RemoveOldPictures(Db& db, const fs::path& folder, int keep_days, int keep_partial_days, std::int64_t now_utc_ms) {
  if (keep_days <= 0 && keep_partial_days <= 0) return 0;
  // A cut-off of the far past selects nothing.
  const std::string all_before = UtcText(keep_days > 0 ? now_utc_ms - keep_days * kDayMs : 0);
  const std::string partial_before = UtcText(keep_partial_days > 0 ? now_utc_ms - keep_partial_days * kDayMs : 0);
  std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>> doomed;
  {
    // UTC text sorts in time order, so < compares ages. With 30 and 7 days, a picture 10 days old
    // goes at 0.80 complete and stays at 0.97. Where complete is NULL the second test is not true,
    // so only the first can select the row.
    Statement s(db,
                "SELECT id, png, thumb FROM pictures WHERE start_utc < ? OR (complete < ? AND start_utc < ?)");
    s.BindText(1, all_before).Bind(2, std::optional<double>(kPartialShare)).BindText(3, partial_before);
    while (s.Step()) doomed.push_back({s.Int(0), {s.Text(1), s.Text(2)}});
  }
  Statement remove(db, "DELETE FROM pictures WHERE id = ?");
  for (const auto& [id, files] : doomed) {
    // Files first: a kill in between leaves a row whose file is gone, marked at the next start.
    if (IsPlainFileName(files.first)) RemoveFile(folder, files.first);
    // The thumbnail's path includes its folder, so that prefix is checked and cut off before the
    // plain-name test. With an empty or other path only the row and the PNG go.
    const std::string thumb_prefix = std::string(kThumbFolder) + "/";
    if (files.second.rfind(thumb_prefix, 0) == 0 && IsPlainFileName(files.second.substr(thumb_prefix.size())))
      RemoveFile(folder, files.second);
    remove.Bind(1, id);
    remove.Step();
    remove.Reset();
  }
  return static_cast<int>(doomed.size());
}

}  // namespace morvik::log
