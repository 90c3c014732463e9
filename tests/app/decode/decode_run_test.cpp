// The program around the decoders, with scripted decoders: real recordings in, real PNG files
// and report lines out, on a real disk.
#include "app/decode/decode_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>

#include "app/decode/scripted_decoder.h"
#include "picture/png_row_writer.h"
#include "platform/save_guard.h"
#include "support/audio.h"
#include "support/test_rig.h"

namespace morvik::test {
namespace {

namespace fs = std::filesystem;

// A final newline adds no empty entry: "a\nb\n" and "a\nb" both give two lines, so the size can be
// compared with the number of reports.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // With no newline left, `end` is npos and the count is huge; substr cuts it to the rest of the
    // text, and the break below ends the loop.
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The folder's files besides the picture log's own (pictures.db and its journal, thumbs/).
std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The test at position 0 matches a prefix, which covers the journal beside the database.
    // Temporary files are not filtered out, so one left behind makes a comparison of the folder
    // fail.
    if (name.rfind("pictures.db", 0) != 0 && name != "thumbs") names.push_back(name);
  }
  // A directory is listed in no set order, so the names are sorted before tests compare them with
  // a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Rows 0..rows-1 hold the scripted pattern, the rest of the picture is black.
void ExpectScriptedRows(const Picture& pic, int rows) {
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x)
      for (int c = 0; c < pic.channels; ++c) {
        const std::uint8_t want = y < rows ? ScriptedPixel(y, x, c) : 0;
        // Pixels lie row by row with their channels together: in a picture 32 wide with 3
        // channels, x 1, y 2, channel 0 is at (2 * 32 + 1) * 3 = 195.
        const std::uint8_t got = pic.pixels[(static_cast<std::size_t>(y) * pic.width + x) * pic.channels + c];
        if (got != want) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int(got) << " not " << int(want);
          // The first wrong pixel ends the check, or a shifted picture would report a fault for
          // every byte.
          return;
        }
      }
}

TEST(DecodeRun, APictureIsSavedAtTheModeSizeAndReportedInOneLine) {
  TempDir dir;
  WriteQuietWav("rec.wav", 3.0);
  ScriptedPicture p;
  p.start_s = 1.0;
  p.previews = true;  // the file gets the final rows only
  const DecodeRun run = RunDecodeWith({"--out", "out", "rec.wav"}, ScriptedMakers({p}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileNames("out"), std::vector<std::string>{"rec-01-robot36.png"});
  Picture pic;
  ASSERT_TRUE(ReadPicture("out/rec-01-robot36.png", pic));
  // The size is the script's own, not that of a real Robot 36 picture; the mode is only a label to
  // the code under test.
  EXPECT_EQ(pic.width, 32);
  EXPECT_EQ(pic.height, 16);
  EXPECT_EQ(pic.channels, 3);
  ExpectScriptedRows(pic, 16);
  // The times come from the script: 16 rows take 0.8 s, or 0.05 s a row, from the start at 1.0 s.
  EXPECT_EQ(run.out,
            "rec.wav  01  robot36  1.0-1.8 s  16 lines  complete 1.00  clock +12.5 ppm  offset -3.2 Hz  SNR 21.0 dB  "
            "out/rec-01-robot36.png\n");
  EXPECT_EQ(run.err, "");
}

TEST(DecodeRun, SstvPicturesAndAChartInOnePassAsJsonLines) {
  TempDir dir;
  WriteQuietWav("pass.wav", 8.0);
  ScriptedPicture a, b, chart;
  a.start_s = 0.5;
  b.start_s = 5.0;
  b.mode = "martin1";
  b.vis = 44;
  chart.start_s = 2.0;
  chart.mode = "wefax";
  // A negative code stands for none and is written as null in the JSON line.
  chart.vis = -1;
  chart.width = 40;
  // The saved height then comes from the rows received, 30 here.
  chart.height = 0;  // open-ended
  chart.channels = 1;
  chart.rows = 30;
  chart.ioc = 576;
  chart.lpm = 120;
  const DecodeRun run = RunDecodeWith({"--json", "--out", "o", "pass.wav"}, ScriptedMakers({a, b}, {chart}));
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // Pictures of both decoders share one numbering in order of time: robot36 at 0.5 s, the chart at
  // 2.0 s, martin1 at 5.0 s. The SSTV lines carry "levels" and "fskid" where the chart's line has
  // "ioc" and "lpm".
  EXPECT_EQ(lines[0],
            R"({"file":"pass.wav","index":1,"mode":"robot36","vis":8,"start_s":0.500,"end_s":1.300,"lines":16,"complete":1.00,)"
            R"("width":32,"height":16,"clock_ppm":12.5,"offset_hz":-3.2,"snr_db":21.0,"levels":null,"fskid":null,)"
            R"("png":"o/pass-01-robot36.png"})");
  EXPECT_EQ(lines[1],
            R"({"file":"pass.wav","index":2,"mode":"wefax","vis":null,"start_s":2.000,"end_s":3.500,"lines":30,"complete":1.00,)"
            R"("width":40,"height":30,"clock_ppm":12.5,"offset_hz":-3.2,"snr_db":21.0,"ioc":576,"lpm":120,)"
            R"("png":"o/pass-02-wefax.png"})");
  EXPECT_NE(lines[2].find(R"("index":3,"mode":"martin1","vis":44)"), std::string::npos) << lines[2];
  Picture pic;
  ASSERT_TRUE(ReadPicture("o/pass-02-wefax.png", pic));
  EXPECT_EQ(pic.channels, 1);
  EXPECT_EQ(pic.height, 30);
  ExpectScriptedRows(pic, 30);

  // A forced fax mode runs the fax decoder alone.
  const DecodeRun fax_only = RunDecodeWith({"--mode", "wefax", "--out", "f", "pass.wav"}, ScriptedMakers({a, b}, {chart}));
  // The chart is now number 01, not 02, because the scripted SSTV pictures never enter the count.
  EXPECT_EQ(FileNames("f"), std::vector<std::string>{"pass-01-wefax.png"});
}

TEST(DecodeRun, PicturesCutShortOrLeftOpenAreSavedWithWhatCame) {
  TempDir dir;
  WriteQuietWav("short.wav", 1.3);  // the script's picture needs 1.8 s
  ScriptedPicture cut;
  cut.start_s = 1.0;
  ScriptedPicture open = cut;
  open.start_s = 0.2;
  // Ten rows at 0.05 s end at 0.7 s, well inside the recording, so here the missing end is the
  // decoder's doing and not the file's.
  open.rows = 10;
  open.ended = false;  // the decoder never ends it
  open.mode = "scottie1";

  const DecodeRun a = RunDecodeWith({"short.wav"}, ScriptedMakers({cut}));
  EXPECT_EQ(a.status, 0) << a.err;
  Picture pic;
  ASSERT_TRUE(ReadPicture("short-01-robot36.png", pic));
  // A mode with a fixed height keeps it however few rows came.
  EXPECT_EQ(pic.height, 16);
  // From 1.0 s to the end at 1.3 s there is time for 0.3 / 0.05 = 6 rows.
  ExpectScriptedRows(pic, 6);  // rows final by 1.3 s; the rest black

  const DecodeRun b = RunDecodeWith({"short.wav"}, ScriptedMakers({open}));
  EXPECT_EQ(b.status, 0) << b.err;
  ASSERT_TRUE(ReadPicture("short-01-scottie1.png", pic));
  ExpectScriptedRows(pic, 10);
  EXPECT_NE(b.out.find("10 lines"), std::string::npos) << b.out;

  EXPECT_NE(b.out.find("10 lines  complete 0.62"), std::string::npos) << b.out;  // 10 of 16, left open

  // Begun just before the end, not one row; or rows came but the decoder kept none of them: no
  // file and no report (a picture of nothing is no picture).
  ScriptedPicture late = cut;
  // The first row would be final at 1.33 s, after the recording's end at 1.3 s.
  late.start_s = 1.28;
  late.mode = "pd120";
  ScriptedPicture scrap = cut;
  scrap.start_s = 0.1;
  scrap.rows = 3;
  // The three rows are final by 0.25 s, so they do reach the run; it is the count of kept lines
  // that drops the picture.
  scrap.kept_lines = 0;
  for (const ScriptedPicture& nothing : {late, scrap}) {
    const DecodeRun c = RunDecodeWith({"--out", "none", "short.wav"}, ScriptedMakers({nothing}));
    EXPECT_EQ(c.status, 0) << c.err;
    // FileNames throws on a missing folder, so this also needs the run to have made "none"
    // although it saved nothing.
    EXPECT_TRUE(FileNames("none").empty());
    EXPECT_EQ(c.out, "") << c.out;
  }
}

TEST(DecodeRun, AnExistingPictureIsNeverReplaced) {
  TempDir dir;
  WriteQuietWav("rec.wav", 2.0);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the run looks for a free name.
  std::ofstream("rec-01-robot36.png") << "an operator's own file";
  ScriptedPicture p;
  const DecodeRun run = RunDecodeWith({"rec.wav"}, ScriptedMakers({p}));
  EXPECT_EQ(run.status, 0) << run.err;
  std::ifstream in("rec-01-robot36.png");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "an operator's own file");
  Picture pic;
  EXPECT_TRUE(ReadPicture("rec-01-robot36-2.png", pic));
  // Without --out the folder is ".", and the report shows it in front of the name, with the suffix
  // the file really got.
  EXPECT_NE(run.out.find("./rec-01-robot36-2.png"), std::string::npos) << run.out;
}

TEST(DecodeRun, SeveralRecordingsAtOnceEachGetTheirOwnNames) {
  TempDir dir;
  // Three jobs for five recordings, so some must wait for a job to come free.
  std::vector<std::string> args = {"-j", "3", "--out", "out"};
  for (int i = 0; i < 5; ++i) {
    WriteQuietWav("r" + std::to_string(i) + ".wav", 2.0, 11025);
    args.push_back("r" + std::to_string(i) + ".wav");
  }
  ScriptedPicture p, q;
  q.start_s = 1.0;
  q.mode = "pd120";
  const DecodeRun run = RunDecodeWith(args, ScriptedMakers({p, q}));
  EXPECT_EQ(run.status, 0) << run.err;
  // Five recordings with two pictures each. The count alone is checked, since jobs running
  // together may report in varying order.
  EXPECT_EQ(Lines(run.out).size(), 10u) << run.out;
  for (int i = 0; i < 5; ++i)
    for (const std::string name : {"-01-robot36.png", "-02-pd120.png"}) {
      Picture pic;
      EXPECT_TRUE(ReadPicture("out/r" + std::to_string(i) + name, pic)) << i << name;
    }
}

TEST(DecodeRun, FaultsFoundBeforeAnyDecodingGiveOneLineAndStatus2) {
  TempDir dir;
  WriteQuietWav("good.wav", 2.0);
  WriteQuietWav("slow.wav", 2.0, 4000);
  std::ofstream("notes.txt") << "not audio";
  const struct {
    // The good recording comes before the bad one, so a run that checked each file only on
    // reaching it would already have saved a picture.
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"good.wav", "missing.wav"}, "missing.wav"},
      {{"good.wav", "notes.txt"}, "notes.txt"},
      {{"good.wav", "slow.wav"}, "slow.wav"},
      {{"--out", "notes.txt", "good.wav"}, "notes.txt"},
      {{"--out", "notes.txt/pictures", "good.wav"}, "notes.txt/pictures"},
      {{"--lpm", "45", "good.wav"}, "--lpm"},
  };
  ScriptedPicture p;
  for (const auto& c : cases) {
    const DecodeRun run = RunDecodeWith(c.args, ScriptedMakers({p}));
    EXPECT_EQ(run.status, 2) << c.named;
    const auto lines = Lines(run.err);
    // The check must stop here on a mismatch, because the next line reads lines[0].
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    EXPECT_EQ(run.out, "");
    // The cases without --out would save into the current folder, which is where this looks.
    EXPECT_FALSE(fs::exists("good-01-robot36.png")) << "decoded before the check: " << c.named;
  }
}

// A 64 KiB memory file system as the output folder: the first picture fits, the second
// (240 KiB of rows) does not.
TEST(DecodeRun, AFolderThatFillsUpIsReportedAndLeavesNoHalfPicture) {
  TempDir dir;
  fs::create_directory("small");
  if (mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << "): needs root";
  // Locals are destroyed in reverse order, so the small file system is unmounted before `dir` is,
  // also when a failed assertion leaves the test early.
  struct Unmount {
    ~Unmount() { umount("small"); }
  } unmount;
  WriteQuietWav("rec.wav", 4.0);
  ScriptedPicture small, large;
  small.start_s = 0.1;
  large.start_s = 1.0;
  // 280 * 280 pixels in three channels are 235,200 bytes, against the 65,536 the file system
  // holds.
  large.width = large.height = large.rows = 280;
  // The 280 rows then take 1.4 s and end at 2.4 s, inside the 4 s recording: the full disk is the
  // sole reason for the loss.
  large.row_s = 0.005;
  large.mode = "pd290";
  // Without the log, whose pages would take the small disk first.
  const DecodeRun run = RunDecodeWith({"--no-log", "--out", "small", "rec.wav"}, ScriptedMakers({small, large}));
  // A failure while saving gives status 1; status 2 is for faults found before decoding.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("rec.wav: picture 02 (pd290) not saved"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_EQ(FileNames("small"), std::vector<std::string>{"rec-01-robot36.png"});
  Picture pic;
  EXPECT_TRUE(ReadPicture("small/rec-01-robot36.png", pic));
  EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;  // the lost picture is still reported

  // The PNG itself outgrowing the disk: rows of noise barely compress.
  std::uint32_t seed = 1;
  std::vector<std::uint8_t> row(300 * 3);
  try {
    picture::PngRowWriter png("small", 300, 100, 3);
    for (int y = 0; y < 100; ++y) {
      // A fixed seed gives the same noise on each run. The unsigned product wraps by definition,
      // and the top byte is taken because the low bits of such a generator repeat soonest.
      for (auto& v : row) v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
      png.WriteRow(row);
    }
    // The disk may run out in WriteRow or only here, so the try block covers both.
    png.Finish("noise.png");
    ADD_FAILURE() << "90 KB of noise fitted in what was left of 64 KB";
  } catch (const picture::PictureWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  // The writer was destroyed as the exception left the block, so whatever it had written must be
  // gone by now.
  EXPECT_EQ(FileNames("small"), std::vector<std::string>{"rec-01-robot36.png"});
}

// Two stop signals while a picture is being saved (Ctrl-C twice): the picture is saved whole and
// the run then ends by the signal, leaving no temporary behind.
TEST(DecodeRun, ASecondStopSignalWaitsForTheSaveUnderWay) {
  TempDir dir;
  WriteQuietWav("rec.wav", 2.0);
  ScriptedPicture p;
  p.start_s = 0.5;
  p.width = p.height = p.rows = 2400;  // long enough to save that two signals land during it
  // 2400 rows in 0.24 s end at 0.74 s, inside the 2 s recording, so the picture is complete before
  // any signal.
  p.row_s = 1e-4;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Static, since the signal handling keeps using the flag after this call and must not outlive
    // it.
    static std::atomic<bool> stop{false};
    CatchStopSignals(stop);
    decode_app::RunControl control;
    control.interrupted = &stop;
    const DecodeRun run = RunDecodeWith({"--no-log", "--out", "out", "rec.wav"}, ScriptedMakers({p}), control);
    // _exit skips the destructors, so the child does not run that of its copy of `dir` and does
    // not carry on with the parent's tests. Getting here at all fails the parent's check, which
    // expects a death by signal.
    _exit(run.status);
  }
  bool saving = false;
  // Waits at least 10 s (20000 * 0.5 ms) for the temporary file that shows a save has begun.
  for (int i = 0; i < 20000 && !saving; ++i) {
    std::error_code ec;
    // The error code keeps the iterator from throwing while the child has not yet made "out"; the
    // loop then has nothing to visit.
    for (const auto& e : fs::directory_iterator("out", ec)) saving = saving || e.path().extension() == ".part";
    if (!saving) usleep(500);
  }
  ASSERT_TRUE(saving);
  kill(child, SIGINT);
  // A second SIGINT sent while the first is still pending would merge with it, so the child gets
  // time to take the first.
  usleep(20000);
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(FileNames("out"), std::vector<std::string>{"rec-01-robot36.png"});
  Picture pic;
  ASSERT_TRUE(ReadPicture("out/rec-01-robot36.png", pic));
  ExpectScriptedRows(pic, 2400);
}

}  // namespace
}  // namespace morvik::test
