#include "log/log_schema.h"

#include <string>

namespace morvik::log {
namespace {

// Step N takes a log from version N-1 to N. A step is never edited once released; later columns
// (a new figure the decoder reports) come as a further ALTER TABLE step.
constexpr const char* kUpgradeSteps[] = {
    // 1: the first table. Times as UTC text, so a day's filter is a text range and the file
    // reads plainly in any SQLite tool; png is unique, so a picture is never logged twice.
    "CREATE TABLE pictures ("
    "  id INTEGER PRIMARY KEY,"
    "  source TEXT NOT NULL DEFAULT '',"
    "  recording TEXT,"
    "  idx INTEGER NOT NULL DEFAULT 0,"
    "  mode TEXT NOT NULL,"
    "  vis INTEGER,"
    "  start_utc TEXT NOT NULL,"
    "  end_utc TEXT NOT NULL,"
    "  start_s REAL, end_s REAL,"
    "  width INTEGER NOT NULL, height INTEGER NOT NULL, lines INTEGER NOT NULL,"
    "  complete REAL, clock_ppm REAL, offset_hz REAL, snr_db REAL,"
    "  levels TEXT, fskid TEXT, ioc INTEGER, lpm INTEGER,"
    "  png TEXT NOT NULL UNIQUE,"
    "  thumb TEXT,"
    "  missing INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX pictures_start ON pictures(start_utc);"
    "CREATE INDEX pictures_mode ON pictures(mode, id);"
    "CREATE INDEX pictures_source ON pictures(source, id);",
};
static_assert(std::size(kUpgradeSteps) == kSchemaVersion);

}  // namespace

int StoredSchemaVersion(const Db& db) {
  Statement s(db, "PRAGMA user_version");
  s.Step();
  return static_cast<int>(s.Int(0));
}

void UpgradeSchema(Db& db) {
  // WAL: the server reads while the writer commits; NORMAL sync is durable at each checkpoint
  // and never corrupts the file on a kill.
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec("PRAGMA synchronous=NORMAL");
  Transaction t(db);
  const int stored = StoredSchemaVersion(db);
  if (stored > kSchemaVersion)
    throw LogError("the picture log was written by a newer morvik-decode (schema " + std::to_string(stored) +
                   ", this one knows " + std::to_string(kSchemaVersion) + "); it is left as it is");
  for (int v = stored; v < kSchemaVersion; ++v) db.Exec(kUpgradeSteps[v]);
  if (stored != kSchemaVersion) db.Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  t.Commit();
}

PictureRecord ReadRecord(const Statement& row) {
  PictureRecord r;
  r.id = row.Int(0);
  r.source = row.Text(1);
  r.recording = row.Text(2);
  r.index = static_cast<int>(row.Int(3));
  r.mode = row.Text(4);
  if (const auto vis = row.OptionalInt(5)) r.vis = static_cast<int>(*vis);
  r.start_utc_ms = ParseUtcText(row.Text(6)).value_or(0);
  r.end_utc_ms = ParseUtcText(row.Text(7)).value_or(0);
  r.start_s = row.OptionalReal(8);
  r.end_s = row.OptionalReal(9);
  r.width = static_cast<int>(row.Int(10));
  r.height = static_cast<int>(row.Int(11));
  r.lines = static_cast<int>(row.Int(12));
  r.complete = row.OptionalReal(13);
  r.clock_ppm = row.OptionalReal(14);
  r.offset_hz = row.OptionalReal(15);
  r.snr_db = row.OptionalReal(16);
  r.levels = row.Text(17);
  r.fskid = row.Text(18);
  r.ioc = static_cast<int>(row.Int(19));
  r.lpm = static_cast<int>(row.Int(20));
  r.png = row.Text(21);
  r.thumb = row.Text(22);
  r.missing = row.Int(23) != 0;
  return r;
}

std::int64_t InsertRecord(Db& db, const PictureRecord& r) {
  // A row of the same file marked missing is a picture that went; this one is new.
  Statement stale(db, "DELETE FROM pictures WHERE png = ? AND missing = 1");
  stale.BindText(1, r.png);
  stale.Step();
  // A row of the same file that is there was adopted from the folder before this picture's own
  // row came (a start-up beside a running decode): the decoder's figures replace the guesses.
  Statement s(db,
              "INSERT INTO pictures (source, recording, idx, mode, vis, start_utc, end_utc, start_s, end_s, width, "
              "height, lines, complete, clock_ppm, offset_hz, snr_db, levels, fskid, ioc, lpm, png, thumb, missing) "
              "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
              "ON CONFLICT(png) DO UPDATE SET source=excluded.source, recording=excluded.recording, idx=excluded.idx, "
              "mode=excluded.mode, vis=excluded.vis, start_utc=excluded.start_utc, end_utc=excluded.end_utc, "
              "start_s=excluded.start_s, end_s=excluded.end_s, width=excluded.width, height=excluded.height, "
              "lines=excluded.lines, complete=excluded.complete, clock_ppm=excluded.clock_ppm, "
              "offset_hz=excluded.offset_hz, snr_db=excluded.snr_db, levels=excluded.levels, fskid=excluded.fskid, "
              "ioc=excluded.ioc, lpm=excluded.lpm, thumb=coalesce(excluded.thumb, thumb), missing=0 "
              "RETURNING id");
  s.BindText(1, r.source).Bind(2, r.recording).Bind(3, static_cast<std::int64_t>(r.index)).BindText(4, r.mode);
  s.Bind(5, r.vis).BindText(6, UtcText(r.start_utc_ms)).BindText(7, UtcText(r.end_utc_ms));
  s.Bind(8, r.start_s).Bind(9, r.end_s).Bind(10, static_cast<std::int64_t>(r.width));
  s.Bind(11, static_cast<std::int64_t>(r.height)).Bind(12, static_cast<std::int64_t>(r.lines));
  s.Bind(13, r.complete).Bind(14, r.clock_ppm).Bind(15, r.offset_hz).Bind(16, r.snr_db);
  s.Bind(17, r.levels).Bind(18, r.fskid);
  s.Bind(19, r.ioc > 0 ? std::optional<int>(r.ioc) : std::nullopt).Bind(20, r.lpm > 0 ? std::optional<int>(r.lpm) : std::nullopt);
  s.BindText(21, r.png).Bind(22, r.thumb).Bind(23, static_cast<std::int64_t>(r.missing ? 1 : 0));
  if (!s.Step()) db.Fail("no id for " + r.png);
  const std::int64_t id = s.Int(0);
  while (s.Step()) {
  }
  return id;
}

}  // namespace morvik::log
