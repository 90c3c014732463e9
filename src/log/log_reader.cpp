/*
 * Answers queries on the logged pictures for several threads at once. Each query borrows a
 * connection through a Lease, which takes an idle one, opens another or waits, and returns it when
 * the call ends. The mutex guards only the pool, so the queries themselves run side by side.
 */
#include "log/log_reader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "log/log_schema.h"
#include "log/sqlite_db.h"

namespace morvik::log {
namespace {

// Enough for the server's busiest moments; further callers wait for one to come back.
constexpr int kMaxConnections = 8;

std::vector<std::string> Column(Db& db, const char* sql) {
  std::vector<std::string> out;
  Statement s(db, sql);
  while (s.Step()) out.push_back(s.Text(0));
  return out;
}

}  // namespace

std::optional<std::string> NextDay(const std::string& day) {
  int y = 0, m = 0, d = 0, consumed = 0;
  if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &consumed) != 3 || consumed != 10 ||
      day[4] != '-' || day[7] != '-' || m < 1 || m > 12 || d < 1 || d > 31)
    return std::nullopt;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  // timegm carries a day past the month's end: 2024-12-31 becomes December 32 and comes out as
  // 2025-01-01.
  t.tm_mday = d + 1;
  const std::time_t next = timegm(&t);
  std::tm out{};
  gmtime_r(&next, &out);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", out.tm_year + 1900, out.tm_mon + 1, out.tm_mday);
  return std::string(text);
}

// A connection borrowed from the pool for one call.
class LogReader::Lease {
 public:
  explicit Lease(LogReader& reader) : reader_(reader) {
    std::unique_lock lock(reader.mutex_);
    reader.returned_.wait(lock, [&] { return !reader.idle_.empty() || reader.open_ < kMaxConnections; });
    if (!reader.idle_.empty()) {
      db_ = std::move(reader.idle_.back());
      reader.idle_.pop_back();
      return;
    }
    // Counted before the lock is dropped, so other callers cannot pass the limit while this
    // connection is opening.
    ++reader.open_;
    lock.unlock();
    try {
      db_ = std::make_unique<Db>(reader.file_, Db::Access::kReadOnly);
    } catch (...) {
      // No destructor runs after a constructor throws, so the place is given back here and a
      // waiting caller may try.
      std::lock_guard again(reader.mutex_);
      --reader.open_;
      reader.returned_.notify_one();
      throw;
    }
  }
  ~Lease() {
    std::lock_guard lock(reader_.mutex_);
    reader_.idle_.push_back(std::move(db_));
    reader_.returned_.notify_one();
  }
  Db& operator*() { return *db_; }

 private:
  LogReader& reader_;
  std::unique_ptr<Db> db_;
};

// Opening a connection now makes an unusable log fail here, not at the first query; it then stays
// in idle_ for that query.
LogReader::LogReader(const std::filesystem::path& db_file) : file_(db_file) { Lease check(*this); }

LogReader::~LogReader() = default;

std::vector<PictureRecord> LogReader::Pictures(const PictureQuery& q) {
  std::string sql = std::string("SELECT ") + kRecordColumns + " FROM pictures WHERE missing = 0";
  std::optional<std::string> next_day;
  if (!q.day.empty()) {
    next_day = NextDay(q.day);
    if (!next_day) throw LogError("a day is written YYYY-MM-DD");
    sql += " AND start_utc >= ?1 AND start_utc < ?2";
  }
  if (!q.mode.empty()) sql += " AND mode = ?3";
  if (!q.source.empty()) sql += " AND source = ?4";
  if (!q.fskid.empty()) sql += " AND fskid = ?8";
  if (q.since >= 0) sql += " AND id > ?5";
  if (q.before > 0) sql += " AND id < ?6";
  // A follower needs the lowest ids first: since 100 with limit 50 gives the next 50 rows, and the
  // last id is the next since. Newest first would skip rows when more are waiting.
  sql += q.since >= 0 ? " ORDER BY id ASC" : " ORDER BY id DESC";
  sql += " LIMIT ?7";
  // Declared before the statement, so the statement is destroyed before the connection goes back
  // to the pool.
  Lease db(*this);
  Statement s(*db, sql.c_str());
  // Each bind repeats the test that added its placeholder: without fskid the statement ends at ?7,
  // and binding 8 would be out of range.
  if (next_day) s.BindText(1, q.day).BindText(2, *next_day);
  if (!q.mode.empty()) s.BindText(3, q.mode);
  if (!q.source.empty()) s.BindText(4, q.source);
  if (!q.fskid.empty()) s.BindText(8, q.fskid);
  if (q.since >= 0) s.Bind(5, q.since);
  if (q.before > 0) s.Bind(6, q.before);
  // SQLite takes a negative LIMIT as no limit; the clamp turns it into 1.
  s.Bind(7, static_cast<std::int64_t>(std::clamp(q.limit, 1, kMaxQueryLimit)));
  std::vector<PictureRecord> out;
  while (s.Step()) out.push_back(ReadRecord(s));
  return out;
}

std::optional<PictureRecord> LogReader::Picture(std::int64_t id) {
  Lease db(*this);
  // Rows marked missing are found here too, unlike in the other queries.
  Statement s(*db, (std::string("SELECT ") + kRecordColumns + " FROM pictures WHERE id = ?").c_str());
  s.Bind(1, id);
  if (!s.Step()) return std::nullopt;
  return ReadRecord(s);
}

std::optional<PictureRecord> LogReader::Latest(const std::string& source) {
  PictureQuery q;
  q.limit = 1;
  q.source = source;
  // No lease is held here, since Pictures takes its own; callers each holding one while waiting
  // for a second could block one another.
  auto found = Pictures(q);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<std::string> LogReader::Modes() {
  Lease db(*this);
  return Column(*db, "SELECT DISTINCT mode FROM pictures WHERE missing = 0 ORDER BY mode");
}

std::vector<std::string> LogReader::Sources() {
  Lease db(*this);
  return Column(*db, "SELECT DISTINCT source FROM pictures WHERE missing = 0 AND source <> '' ORDER BY source");
}

std::vector<std::string> LogReader::CallSigns() {
  Lease db(*this);
  // fskid may be NULL, and NULL <> '' is not true, so those rows drop out with the empty ones.
  return Column(*db, "SELECT DISTINCT fskid FROM pictures WHERE missing = 0 AND fskid <> '' ORDER BY fskid");
}

std::int64_t LogReader::Count() {
  Lease db(*this);
  Statement s(*db, "SELECT count(*) FROM pictures WHERE missing = 0");
  s.Step();
  return s.Int(0);
}

}  // namespace morvik::log
