#include "engine/sstv_receive.h"

#include "engine/engine_areas.h"
#include "engine/picture_area.h"
#include "engine/primitives.h"
#include "engine/sstv_engine.h"

namespace morvik {
namespace {

constexpr std::uint32_t kRowBytes = Display::kSstvWidth;  // pixel (x, y) is byte 320 y + x
constexpr int kPictureRows = Display::kSstvHeight;

// Line counts and tick counts of the receive functions, in InterfaceClock ticks (512 µs).
constexpr int kBw8Lines = 100, kBw8Samples = 120;           // each sample a 2 x 2 block
constexpr int kFullWidthSamples = Display::kSstvWidth - kSstvWorkAreaLeft;  // x 37..319
constexpr int kColour36Pairs = 92, kColour36ChromaTicks = 92;
constexpr int kColour72ChromaTicks = 292;                   // both colour-difference scans
constexpr int kScottie1RedTicks = 268, kScottie1BlueTicks = 270;
constexpr int kScottie2RedTicks = 170, kScottie2BlueTicks = 170, kScottie2Pairs = 93;
constexpr int kFreeLineGapTicks = 10;                       // 283 + 10 = 293 ticks a line

constexpr std::uint32_t kBw8StartX = 80, kFullWidthStartX = kSstvWorkAreaLeft, kColour36StartX = 44, kAvtStartX = 15;
constexpr int kColour36Triples = 91, kScottie2Triples = 92;

// Amiga AVT 94: no line syncs; the picture is timed from a run of 120 bright samples in its
// start header.
constexpr int kAvtHeaderSampleLimit = 12000;
constexpr std::uint8_t kAvtHeaderGrey = 50;
constexpr int kAvtHeaderRunSamples = 120;
constexpr int kAvtHeaderToPictureTicks = 777;
constexpr int kAvtScanSamples = 305;                  // x 15..319
constexpr int kAvtFirstScanTicks = 305;               // first colour scan of the even line
constexpr int kAvtBetweenTicks = 610;                 // third scan of the even line, first of the odd
constexpr int kAvtLastScanTicks = 306;                // third scan of the odd line
constexpr int kAvtPairs = 100, kAvtPairsPerGroup = 20;  // one extra tick every 20 pairs

// The receive functions' view of the SstvScreen: linear byte writes at the write position.
class ScreenWriter {
 public:
  ScreenWriter(Display& display, SstvEngineState& s) : d_(display), window_(display.SstvWindow()), s_(s) {}

  void StartRow(std::uint32_t start) { s_.row_start = s_.write_position = start; }
  void NextRow(std::uint32_t rows = 1) { StartRow(s_.row_start + rows * kRowBytes); }
  void Write(std::uint8_t v) { Put(s_.write_position++, v); }
  // The sample for (x, y) into (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1); x advances by 2.
  void WriteBlock(std::uint8_t v) {
    const std::uint32_t at = s_.write_position;
    Put(at, v);
    Put(at + 1, v);
    Put(at + kRowBytes, v);
    Put(at + kRowBytes + 1, v);
    s_.write_position += 2;
  }

 private:
  void Put(std::uint32_t at, std::uint8_t v) {
    if (at < Display::kSstvWindowBytes) window_[at] = v;
    d_.MarkChanged();
  }

  Display& d_;
  std::uint8_t* window_;
  SstvEngineState& s_;
};

// The start of every line of the line-synced modes: waits for the level to fall below 16 (the
// sync tone) and to rise again; ends at the first sample after the pulse.
void WaitSyncEnd(Primitives& p) {
  do {
    p.PollAbort();
  } while (p.TakeRawSample() >= kSyncLevelLimit);
  do {
    p.PollAbort();
  } while (p.TakeRawSample() < kSyncLevelLimit);
}

void Samples(Primitives& p, ScreenWriter& w, int n) {
  for (int i = 0; i < n; ++i) w.Write(p.TakeSample());
}

// Two samples give three pixels: the first, the second, and the second again.
void SampleTriples(Primitives& p, ScreenWriter& w, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    w.Write(p.TakeSample());
    const std::uint8_t second = p.TakeSample();
    w.Write(second);
    w.Write(second);
  }
}

std::uint8_t Mean(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b) / 2); }

void SmoothBw8(std::uint8_t* px) {
  for (int k = 0; k < kBw8Lines; ++k) {
    std::uint8_t* row = px + 2 * k * kRowBytes;
    for (int i = 0; i < kBw8Samples - 1; ++i) row[81 + 2 * i] = Mean(row[80 + 2 * i], row[82 + 2 * i]);
  }
  for (int y = 1; y < kPictureRows - 1; y += 2)
    for (std::uint32_t x = kBw8StartX; x < kRowBytes; ++x)
      px[y * kRowBytes + x] = Mean(px[(y - 1) * kRowBytes + x], px[(y + 1) * kRowBytes + x]);
}

// The repeated pixel of each triple becomes the mean of its neighbours; the last triple of the
// row keeps its copy.
void SmoothTriples(std::uint8_t* px, std::uint32_t x0, int triples) {
  for (int y = 0; y < kPictureRows; ++y) {
    std::uint8_t* row = px + y * kRowBytes + x0;
    for (int t = 0; t < triples; ++t) row[3 * t + 2] = Mean(row[3 * t + 1], row[3 * t + 3]);
  }
}

void RobotBw8(Primitives& p, ScreenWriter& w, std::uint8_t* px) {
  w.StartRow(kBw8StartX);
  for (int line = 0; line < kBw8Lines; ++line) {
    WaitSyncEnd(p);
    for (int i = 0; i < kBw8Samples; ++i) w.WriteBlock(p.TakeSample());
    w.NextRow(2);
  }
  SmoothBw8(px);
}

// The line-synced modes with one pixel a sample or three pixels from two samples: after each
// sync, optional skipped ticks, the scan, optional skipped ticks.
struct SyncedLine {
  std::uint32_t start_x = 0;  // screen column of the line's first pixel
  int skip_before_ticks = 0;  // passed over between the sync and the scan
  int samples = 0;            // one pixel a sample (0 when pairs are taken)
  int pairs = 0;              // three pixels from two samples (0 when samples are taken)
  int skip_after_ticks = 0;   // passed over after the scan (the colour scans not shown)
  int triples = 0;            // triples smoothed after the last line
};

constexpr SyncedLine kRobotBw36Line{.start_x = kFullWidthStartX, .samples = kFullWidthSamples};
constexpr SyncedLine kRobotColour36Line{.start_x = kColour36StartX,
                                        .pairs = kColour36Pairs,
                                        .skip_after_ticks = kColour36ChromaTicks,
                                        .triples = kColour36Triples};
constexpr SyncedLine kRobotColour72Line{
    .start_x = kFullWidthStartX, .samples = kFullWidthSamples, .skip_after_ticks = kColour72ChromaTicks};
constexpr SyncedLine kScottie1Line{.start_x = kFullWidthStartX,
                                   .skip_before_ticks = kScottie1RedTicks,
                                   .samples = kFullWidthSamples,
                                   .skip_after_ticks = kScottie1BlueTicks};
constexpr SyncedLine kScottie2Line{.start_x = kFullWidthStartX,
                                   .skip_before_ticks = kScottie2RedTicks,
                                   .pairs = kScottie2Pairs,
                                   .skip_after_ticks = kScottie2BlueTicks,
                                   .triples = kScottie2Triples};

void ReceiveSynced(Primitives& p, ScreenWriter& w, std::uint8_t* px, const SyncedLine& m) {
  w.StartRow(m.start_x);
  for (int line = 0; line < kPictureRows; ++line) {
    WaitSyncEnd(p);
    if (m.skip_before_ticks) p.WaitTicks(m.skip_before_ticks);
    if (m.samples) Samples(p, w, m.samples);
    if (m.pairs) SampleTriples(p, w, m.pairs);
    if (m.skip_after_ticks) p.WaitTicks(m.skip_after_ticks);
    w.NextRow();
  }
  if (m.triples) SmoothTriples(px, m.start_x, m.triples);
}

// Syncs only at the start: after the second sync every line is 283 samples and 10 ticks.
void RobotBw36Free(Primitives& p, ScreenWriter& w) {
  w.StartRow(kFullWidthStartX);
  for (int line = 0; line < kPictureRows; ++line) {
    Samples(p, w, kFullWidthSamples);
    p.PollAbort();
    p.WaitTicks(kFreeLineGapTicks);
    w.NextRow();
  }
}

void AmigaAvt94(Primitives& p, ScreenWriter& w) {
  // Header: 120 samples in a row of grey 50 or more, within 12000 samples of the start.
  int taken = 0, run = 0;
  while (run < kAvtHeaderRunSamples) {
    if (taken == kAvtHeaderSampleLimit) return;
    ++taken;
    run = p.TakeSample() >= kAvtHeaderGrey ? run + 1 : 0;
  }
  p.WaitTicks(kAvtHeaderToPictureTicks);
  w.StartRow(kAvtStartX);
  int group = kAvtPairsPerGroup;
  for (int pair = kAvtPairs; pair > 0; --pair) {
    p.WaitTicks(kAvtFirstScanTicks);
    Samples(p, w, kAvtScanSamples);
    p.WaitTicks(kAvtBetweenTicks);
    w.NextRow();
    Samples(p, w, kAvtScanSamples);
    p.WaitTicks(kAvtLastScanTicks);
    p.PollAbort();
    w.NextRow();
    if (--group == 0) {
      p.WaitTicks(1);
      group = kAvtPairsPerGroup;
    }
  }
}

void ReceiveFunction(Primitives& p, ScreenWriter& w, std::uint8_t* px, std::uint8_t code) {
  if (code == kAmigaAvt94) return AmigaAvt94(p, w);
  WaitSyncEnd(p);  // the first line is the one after the second sync seen
  switch (code) {
    case kRobotBw8: return RobotBw8(p, w, px);
    case kRobotBw36: return ReceiveSynced(p, w, px, kRobotBw36Line);
    case kRobotColour36: return ReceiveSynced(p, w, px, kRobotColour36Line);
    case kRobotColour72: return ReceiveSynced(p, w, px, kRobotColour72Line);
    case kScottie1: return ReceiveSynced(p, w, px, kScottie1Line);
    case kScottie2: return ReceiveSynced(p, w, px, kScottie2Line);
    case kRobotBw36Free:
      WaitSyncEnd(p);
      return RobotBw36Free(p, w);
    default: return;
  }
}

}  // namespace

void RunSstvReceive(EngineAreas& areas, Primitives& p, SstvEngineState& s) {
  Display& d = areas.platform.display;
  ScreenWriter w(d, s);
  std::uint8_t* px = d.SstvWindow();
  try {
    ReceiveFunction(p, w, px, s.function_code);
  } catch (const EngineAborted&) {
    d.MarkChanged();  // an aborted picture is shown as far as it came
    throw;
  }
  d.MarkChanged();  // the smoothing passes write the window directly
}

}  // namespace morvik
