// The picture log on a real disk: rows after the PNGs, queries the gallery makes, the folder
// brought in line at start-up, retention, and the schema's version.
#include "log/picture_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "log/log_folder.h"
#include "log/log_reader.h"
#include "log/sqlite_db.h"
#include "picture/png_row_writer.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;
using log::LogReader;
using log::PictureLog;
using log::PictureRecord;

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// Two of these names contain hyphens themselves, so a picture's mode can't be found by cutting its
// file name at the last hyphen.
const std::vector<std::string> kModes = {"robot36", "sc2-180", "morvik-fax", "wefax", "martin1"};

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Writes an RGB picture through the program's own row writer, with byte values that wrap at 256.
// Finish must hand back the very name asked for, since the tests look files up by it. A failed
// ASSERT here leaves only this helper, and the calling test runs on.
void WritePng(const fs::path& folder, const std::string& name, int width = 64, int height = 48) {
  picture::PngRowWriter png(folder, width, height, 3);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i + y);
    png.WriteRow(row);
  }
  ASSERT_EQ(png.Finish(name).filename().string(), name);
}

// A row as a decoder would hand it over. The id, the thumbnail and the VIS code are left unset.
// The line count is cut to a whole number: 0.94 of 48 lines is 45.12, stored as 45.
PictureRecord Record(const std::string& png, const std::string& mode, const std::string& source,
                     std::int64_t start_ms, double complete = 1.0) {
  PictureRecord r;
  r.png = png;
  r.mode = mode;
  r.source = source;
  r.recording = source + ".wav";
  r.start_utc_ms = start_ms;
  r.end_utc_ms = start_ms + 36000;
  r.width = 64;
  r.height = 48;
  r.lines = static_cast<int>(48 * complete);
  r.complete = complete;
  r.snr_db = 21.5;
  r.fskid = "N0CALL";
  r.levels = "studio";
  return r;
}

log::LogOptions Options(const fs::path& folder) {
  log::LogOptions o;
  o.folder = folder;
  o.mode_names = kModes;
  return o;
}

// Keeps the order of the rows, so comparing its result checks the sorting as well as the
// selection.
std::vector<std::string> Pngs(const std::vector<PictureRecord>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.png);
  return names;
}

TEST(PictureName, TheDecodersNamesAreKnownAndNoOthers) {
  // A known name is a prefix, a hyphen, a mode and perhaps a hyphen and number. The refused ones
  // have no mode, no prefix, a leading dot, another extension, or a mode that only begins like a
  // listed one (robot360).
  struct Case {
    std::string name;
    std::string mode;  // "" not one of the decoder's
  } cases[] = {
      {"rec-01-robot36.png", "robot36"},      {"rec-01-robot36-2.png", "robot36"},
      {"pass-03-sc2-180.png", "sc2-180"},     {"pass-03-sc2-180-4.png", "sc2-180"},
      {"20270103-184512-morvik-fax.png", "morvik-fax"}, {"a-b-wefax.png", "wefax"},
      {"holiday.png", ""},                    {"robot36.png", ""},
      {".rec-01-robot36.png", ""},            {"rec-01-robot36.jpg", ""},
      {"rec-01-robot360.png", ""},
  };
  for (const auto& c : cases) {
    const auto named = log::ParsePictureName(c.name, kModes);
    EXPECT_EQ(named ? named->mode : "", c.mode) << c.name;
  }
  // A prefix in the form of a date and time also gives the start, taken as UTC.
  const auto live = log::ParsePictureName("20270103-184512-robot36.png", kModes);
  ASSERT_TRUE(live && live->start_utc_ms);
  EXPECT_EQ(log::UtcText(*live->start_utc_ms), "2027-01-03T18:45:12.000Z");
}

TEST(PictureLog, RowsFollowThePicturesAndTheGalleryFindsThem) {
  TempDir dir;
  const std::int64_t now = NowMs();
  // Declared outside the block so that it outlives the log whose callback fills it.
  std::vector<PictureRecord> logged;
  {
    auto options = Options(dir.path());
    options.logged = [&](const PictureRecord& r) { logged.push_back(r); };
    PictureLog log(options);
    const char* sources[] = {"hw:1", "udp:7355"};
    for (int i = 0; i < 6; ++i) {
      const std::string name = "rec-0" + std::to_string(i + 1) + (i % 2 ? "-martin1.png" : "-robot36.png");
      WritePng(dir.path(), name);
      // The pictures are one day apart, the last one from now. For i = 3 this logs
      // rec-04-martin1.png from udp:7355, two days old.
      log.Add(Record(name, i % 2 ? "martin1" : "robot36", sources[i / 3], now - (5 - i) * kDayMs));
    }
    // The callback's results are counted only after this, when the rows are due to be written.
    log.Flush();
    ASSERT_EQ(logged.size(), 6u);
  }
  // Ids count up from 1 in the order of Add, so here the id equals the number in the name; the
  // since, before and Picture checks below rely on that.
  EXPECT_EQ(logged[0].id, 1);
  for (const auto& r : logged) {
    EXPECT_EQ(r.thumb, "thumbs/" + fs::path(r.png).stem().string() + ".jpg");
    const auto bytes = ReadBytes(dir.path() / r.thumb);
    ASSERT_GT(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0xFF);  // a JPEG
    EXPECT_EQ(bytes[1], 0xD8);
  }
  // Closed cleanly: the journal went into the file.
  EXPECT_FALSE(fs::exists(dir.path() / "pictures.db-wal"));

  LogReader reader(dir.path() / log::kLogFileName);
  EXPECT_EQ(reader.Count(), 6);
  log::PictureQuery q;
  EXPECT_EQ(Pngs(reader.Pictures(q)).front(), "rec-06-martin1.png");  // newest first
  q.mode = "robot36";
  EXPECT_EQ(Pngs(reader.Pictures(q)), (std::vector<std::string>{"rec-05-robot36.png", "rec-03-robot36.png", "rec-01-robot36.png"}));
  // The mode filter is still set and both must match: udp:7355 sent pictures 4 to 6, and only 5 is
  // robot36.
  q.source = "udp:7355";
  EXPECT_EQ(Pngs(reader.Pictures(q)), std::vector<std::string>{"rec-05-robot36.png"});
  q = {};
  // A day is the first ten characters of the UTC text, so the local time zone plays no part.
  q.day = log::UtcText(now - 5 * kDayMs).substr(0, 10);
  EXPECT_EQ(Pngs(reader.Pictures(q)), std::vector<std::string>{"rec-01-robot36.png"});
  q = {};
  // Ids above 4, without 4 itself, and oldest first, the reverse of the plain query.
  q.since = 4;
  q.limit = 10;
  EXPECT_EQ(Pngs(reader.Pictures(q)), (std::vector<std::string>{"rec-05-robot36.png", "rec-06-martin1.png"}));
  q = {};
  // Ids below 3, newest first: with a limit of 1 this gives 2 and not 1.
  q.before = 3;
  q.limit = 1;
  EXPECT_EQ(Pngs(reader.Pictures(q)), std::vector<std::string>{"rec-02-martin1.png"});
  q = {};
  // An impossible month is an error, not an empty list.
  q.day = "2027-13-01";
  EXPECT_THROW(reader.Pictures(q), log::LogError);

  const auto one = reader.Picture(2);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->fskid, "N0CALL");
  EXPECT_EQ(one->levels, "studio");
  EXPECT_EQ(one->recording, "hw:1.wav");
  EXPECT_DOUBLE_EQ(*one->snr_db, 21.5);
  // A value that was not known when logged comes back empty, not as 0.
  EXPECT_FALSE(one->vis);
  EXPECT_EQ(reader.Latest("hw:1")->png, "rec-03-robot36.png");
  EXPECT_EQ(reader.Modes(), (std::vector<std::string>{"martin1", "robot36"}));
  EXPECT_EQ(reader.Sources(), (std::vector<std::string>{"hw:1", "udp:7355"}));
}

// What a kill between a PNG's rename and its row leaves, and files that went meanwhile.
TEST(PictureLog, StartUpAdoptsUnloggedPicturesAndMarksGoneOnes) {
  TempDir dir;
  {
    PictureLog log(Options(dir.path()));
    for (const char* name : {"a-01-robot36.png", "a-02-robot36.png"}) {
      WritePng(dir.path(), name);
      log.Add(Record(name, "robot36", "a", NowMs()));
    }
  }
  // Removed while no log is open, so row 2 now names a file that is gone.
  fs::remove(dir.path() / "a-02-robot36.png");
  WritePng(dir.path(), "20270103-184512-sc2-180.png", 320, 256);  // never logged
  WritePng(dir.path(), "holiday.png");                            // the operator's own
  {
    std::ofstream cut(dir.path() / "b-01-martin1.png", std::ios::binary);  // no whole PNG
    // The first six of the eight signature bytes. The name alone would pass as a decoder's, so it
    // is the content that keeps this file out of the log.
    cut << "\x89PNG\r\n";
  }
  {
    PictureLog log(Options(dir.path()));
    log.Flush();
  }
  LogReader reader(dir.path() / log::kLogFileName);
  // The plain query leaves out the row of the missing a-02, which can still be fetched by its id
  // below.
  EXPECT_EQ(Pngs(reader.Pictures({})), (std::vector<std::string>{"20270103-184512-sc2-180.png", "a-01-robot36.png"}));
  const auto adopted = reader.Latest();
  EXPECT_EQ(adopted->mode, "sc2-180");
  EXPECT_EQ(adopted->width, 320);
  EXPECT_EQ(adopted->height, 256);
  EXPECT_EQ(log::UtcText(adopted->start_utc_ms), "2027-01-03T18:45:12.000Z");
  EXPECT_TRUE(fs::exists(dir.path() / adopted->thumb));
  const auto gone = reader.Picture(2);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->missing);

  // The same name decoded again later is a new picture, not the gone one's row.
  {
    PictureLog log(Options(dir.path()));
    WritePng(dir.path(), "a-02-robot36.png");
    log.Add(Record("a-02-robot36.png", "robot36", "a", NowMs()));
    log.Flush();
  }
  // The gone picture's row 2 is replaced, not revived. That leaves three rows: a-01, the adopted
  // picture and the new a-02.
  EXPECT_FALSE(reader.Picture(2));
  EXPECT_EQ(reader.Latest()->png, "a-02-robot36.png");
  EXPECT_EQ(reader.Count(), 3);
}

TEST(PictureLog, RetentionRemovesOldAndPartialPicturesWithTheirFiles) {
  TempDir dir;
  const std::int64_t now = NowMs();
  // The limits below are 10 days for any picture and 3 for partial ones. At four days old, 0.94
  // complete counts as partial and goes, while 0.96 counts as whole and stays.
  struct Case {
    std::string png;
    int age_days;
    double complete;
    bool kept;
  } cases[] = {
      {"r-01-robot36.png", 1, 1.0, true},   {"r-02-robot36.png", 1, 0.5, true},
      {"r-03-robot36.png", 4, 0.94, false}, {"r-04-robot36.png", 4, 0.96, true},
      {"r-05-robot36.png", 11, 1.0, false},
  };
  {
    PictureLog log(Options(dir.path()));
    for (const auto& c : cases) {
      WritePng(dir.path(), c.png);
      // The extra minute puts each picture clearly past its full day, even when measured from its
      // end, 36 seconds after the start.
      log.Add(Record(c.png, "robot36", "r", now - c.age_days * kDayMs - 60000, c.complete));
    }
  }
  // Unlogged and old: not the log's to remove.
  WritePng(dir.path(), "holiday.png");
  fs::last_write_time(dir.path() / "holiday.png", fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  {
    auto options = Options(dir.path());
    options.keep_days = 10;
    options.keep_partial_days = 3;
    PictureLog log(options);
    log.Flush();
  }
  LogReader reader(dir.path() / log::kLogFileName);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(dir.path() / c.png), c.kept) << c.png;
    EXPECT_EQ(fs::exists(dir.path() / "thumbs" / (fs::path(c.png).stem().string() + ".jpg")), c.kept) << c.png;
  }
  EXPECT_EQ(reader.Count(), 3);
  EXPECT_TRUE(fs::exists(dir.path() / "holiday.png"));
}

TEST(PictureLog, ALogOfANewerProgramIsLeftAsItIs) {
  TempDir dir;
  { PictureLog log(Options(dir.path())); }
  {
    log::Db db(dir.path() / log::kLogFileName, log::Db::Access::kReadWrite);
    // SQLite keeps this number in the database file for the application's use; the log reads it as
    // its schema version.
    db.Exec("PRAGMA user_version=99");
  }
  try {
    PictureLog log(Options(dir.path()));
    // Marks the test failed but lets it go on to the check of the file below.
    ADD_FAILURE() << "opened a log of schema 99";
  } catch (const log::LogError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
  // Opened read-only and without PictureLog, to see that the refused opening did not set the
  // version back.
  log::Db db(dir.path() / log::kLogFileName, log::Db::Access::kReadOnly);
  log::Statement s(db, "PRAGMA user_version");
  s.Step();
  EXPECT_EQ(s.Int(0), 99);
}

}  // namespace
}  // namespace morvik::test
