#pragma once
// The picture log: pictures.db (SQLite, WAL) in the output folder, one row a saved picture.
// Decoding threads hand records to Add(), which only queues; one writer thread makes each
// picture's thumbnail and commits its row. Opening brings the log in line with the folder first
// (pictures a kill left unlogged are adopted, rows whose file went are marked) and applies the
// retention, which the writer repeats every kRetentionPeriod.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/picture_record.h"

namespace morvik::log {

inline constexpr const char* kLogFileName = "pictures.db";
inline constexpr auto kRetentionPeriod = std::chrono::minutes(10);

struct LogOptions {
  std::filesystem::path folder;
  int keep_days = 0;           // 0: keep every picture
  int keep_partial_days = 0;   // 0: keep partial pictures as long as the others
  std::vector<std::string> mode_names;  // the modes file names carry, for adopting files
  // Called on the writer thread once a picture's row is committed (record.id set).
  std::function<void(const PictureRecord&)> logged;
  // A fault the station goes on through (a thumbnail not made, a row not written).
  std::function<void(const std::string&)> problem;
};

class Db;

class PictureLog {
 public:
  // Opens or makes the log, brings its schema up to date, adopts the folder's unlogged pictures and
  // marks rows whose file is gone, all before returning; throws LogError
  // (carrying SQLite's reason) when it cannot.
  explicit PictureLog(LogOptions options);
  // Commits everything queued, then closes.
  ~PictureLog();
  PictureLog(const PictureLog&) = delete;
  PictureLog& operator=(const PictureLog&) = delete;

  // Queues a picture whose PNG is in place; returns at once.
  void Add(PictureRecord record);
  // Waits until everything queued before the call (and the start-up work) is committed.
  void Flush();

  std::filesystem::path File() const { return options_.folder / kLogFileName; }

 private:
  void AdoptAndRetain();
  void Retain();
  void Run();
  void Write(PictureRecord& record);
  void Report(const std::string& what);

  LogOptions options_;
  std::unique_ptr<Db> db_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<PictureRecord> queue_;
  std::uint64_t queued_ = 0, written_ = 0;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace morvik::log
