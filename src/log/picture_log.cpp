/*
 * Passes pictures from the decoding threads to one writer thread through a queue guarded by
 * mutex_. The constructor does the schema and folder work on the caller's thread, then starts the
 * writer, which is the connection's only user from then on. The counters queued_ and written_ tell
 * Flush when the writer has caught up. Once the schema is in place, database faults go to the
 * problem callback and the log carries on.
 */
#include "log/picture_log.h"

#include "log/log_folder.h"
#include "log/log_schema.h"
#include "log/sqlite_db.h"
#include "log/thumbnail.h"

namespace morvik::log {
namespace {

std::int64_t NowUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PictureLog::PictureLog(LogOptions options) : options_(std::move(options)) {
  db_ = std::make_unique<Db>(File(), Db::Access::kReadWrite);
  UpgradeSchema(*db_);
  // The folder is brought into line with the log before the constructor returns, so a picture
  // saved by a decoder that starts right after is never both adopted by the scan and added.
  AdoptAndRetain();
  writer_ = std::thread([this] { Run(); });
}

PictureLog::~PictureLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Run leaves its loop only with the queue empty, so this join waits for every record already
  // added.
  writer_.join();
}

void PictureLog::Add(PictureRecord record) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(record));
    ++queued_;
  }
  wake_.notify_all();
}

void PictureLog::Flush() {
  std::unique_lock lock(mutex_);
  // The target is fixed here, so later additions do not prolong the wait: with 5 queued and 3
  // written, two more are enough.
  const std::uint64_t target = queued_;
  done_.wait(lock, [&] { return written_ >= target; });
}

void PictureLog::Report(const std::string& what) {
  if (options_.problem) options_.problem(what);
}

void PictureLog::Write(PictureRecord& record) {
  try {
    record.thumb = MakeThumbnail(options_.folder, record.png);
  } catch (const std::exception& e) {
    Report(e.what());
    record.thumb.clear();
  }
  try {
    Transaction t(*db_);
    record.id = InsertRecord(*db_, record);
    t.Commit();
  } catch (const LogError& e) {
    // The PNG stays; the next start adopts it.
    Report(std::string(e.what()) + " (" + record.png + " will be added at the next start)");
    return;
  }
  if (options_.logged) options_.logged(record);
}

void PictureLog::Retain() {
  try {
    Transaction t(*db_);
    RemoveOldPictures(*db_, options_.folder, options_.keep_days, options_.keep_partial_days, NowUtcMs());
    t.Commit();
  } catch (const LogError& e) {
    Report(e.what());
  }
}

void PictureLog::AdoptAndRetain() {
  auto thumbnail = [this](const std::string& png) {
    try {
      return MakeThumbnail(options_.folder, png);
    } catch (const std::exception& e) {
      Report(e.what());
      return std::string();
    }
  };
  try {
    Reconcile(*db_, options_.folder, options_.mode_names, thumbnail);
  } catch (const LogError& e) {
    Report(e.what());
  }
  // Runs even when Reconcile failed, and after it, so that adopted pictures fall under the
  // retention too.
  Retain();
}

void PictureLog::Run() {
  // Timed on the steady clock, so setting the wall clock neither delays nor hastens the next
  // round.
  auto next_retention = std::chrono::steady_clock::now() + kRetentionPeriod;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_until(lock, next_retention, [&] { return stopping_ || !queue_.empty(); });
    while (!queue_.empty()) {
      PictureRecord record = std::move(queue_.front());
      queue_.pop_front();
      // Thumbnail, commit and callbacks run unlocked, so Add() does not wait for the disk.
      lock.unlock();
      Write(record);
      lock.lock();
      // Counted even when Write reported a failure, or Flush would wait for ever. It comes after
      // the logged callback, which therefore must not call Flush.
      ++written_;
      done_.notify_all();
    }
    if (stopping_) break;
    if (std::chrono::steady_clock::now() >= next_retention) {
      lock.unlock();
      Retain();
      lock.lock();
      next_retention = std::chrono::steady_clock::now() + kRetentionPeriod;
    }
  }
}

}  // namespace morvik::log
