#pragma once
// Read-only queries of the picture log for the gallery and its API. Each call takes one of a few
// read-only connections (WAL: they read while the writer commits), so any thread may call.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/picture_record.h"

namespace morvik::log {

class Db;

struct PictureQuery {
  std::int64_t since = -1;   // >= 0: pictures after this id, oldest first (a script following)
  std::int64_t before = 0;   // > 0: pictures before this id, newest first (paging back)
  int limit = 50;
  std::string mode, source;  // empty: any
  std::string fskid;         // the call sign sent after the picture; empty: any
  std::string day;           // "YYYY-MM-DD" (UTC); empty: any
};

inline constexpr int kMaxQueryLimit = 500;

class LogReader {
 public:
  // Throws LogError when the log cannot be opened.
  explicit LogReader(const std::filesystem::path& db_file);
  ~LogReader();

  // Pictures whose file is there, matching `query` (newest first unless `since` is set). Throws
  // LogError for a day that is not YYYY-MM-DD.
  std::vector<PictureRecord> Pictures(const PictureQuery& query);
  std::optional<PictureRecord> Picture(std::int64_t id);
  // The newest picture whose file is there (of `source`, when given).
  std::optional<PictureRecord> Latest(const std::string& source = "");
  std::vector<std::string> Modes();
  std::vector<std::string> Sources();
  std::vector<std::string> CallSigns();
  std::int64_t Count();

 private:
  class Lease;
  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Db>> idle_;
  int open_ = 0;
};

// The UTC day after "YYYY-MM-DD"; nullopt when `day` is not such a date.
std::optional<std::string> NextDay(const std::string& day);

}  // namespace morvik::log
