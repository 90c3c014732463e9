#include "engine/fax_receive.h"

#include "engine/engine_areas.h"
#include "engine/fax_engine.h"
#include "engine/fax_line_format.h"
#include "engine/primitives.h"

namespace morvik {
namespace {

// Start signal: 1220 cycles of 4 white and 4 black ticks give 61 bright-to-dark transitions in
// any 488-tick window; a window holding 59..63 of them is taken as the start signal.
constexpr int kStartWindowSamples = 488;
constexpr int kStartMinTransitions = 59;
constexpr int kStartMaxTransitions = 63;
// From the end of the detecting window into the phasing lines (7.0 s).
constexpr int kPhasingWaitTicks = 13671;
constexpr int kPhasingDarkSamples = 6;

constexpr std::uint8_t kDarkGreyLimit = 4;    // grey step 4 or less is dark, 5 or more bright
constexpr std::uint8_t kWhiteGreyStep = 12;   // grey step 12 or more is white
constexpr int kWeatherFaxStartWhites = 11;


// Weather fax: five lines of every sixteen at 120 lines per minute (976.5625 ticks a line);
// a group of 15625 ticks is exactly 8 s.
constexpr int kWeatherFaxGroups = 96;
constexpr int kWeatherFaxPixelPairs = 244;  // 488 pixels, one every 2 ticks
constexpr int kWeatherFaxGapTicks[5] = {1953, 1954, 1953, 1954, 2931};

bool IsSync(std::uint8_t raw) { return raw < kSyncLevelLimit; }
bool IsBright(std::uint8_t grey) { return grey > kDarkGreyLimit; }

class FaxReceiver {
 public:
  FaxReceiver(EngineAreas& areas, Primitives& p)
      : p_(p), display_(areas.platform.display), s_(areas.fax_engine) {}

  void Run() {
    switch (s_.function_code) {
      case kAutoStartCrystal:
        DetectStartSignal();
        p_.WaitTicks(kPhasingWaitTicks);  // no key poll during this wait
        FindPhasingSync();
        ReceiveCrystalLocked();
        break;
      case kAutoStartLine:
        DetectStartSignal();
        p_.WaitTicks(kPhasingWaitTicks);
        FindPhasingSync();
        ReceiveLineTriggered();
        break;
      case kManualStartCrystal:
        WaitSyncEnd();
        ReceiveCrystalLocked();
        break;
      case kManualStartLine:
        WaitSyncEnd();
        ReceiveLineTriggered();
        break;
      case kWeatherFax:
        WeatherFax();
        break;
      default:
        break;
    }
  }

 private:
  void DetectStartSignal() {
    for (;;) {
      p_.PollAbort();
      int transitions = 0;
      s_.last_state = 0;
      for (int i = 0; i < kStartWindowSamples; ++i) {
        const std::uint8_t state = IsBright(p_.TakeSample()) ? 1 : 0;
        if (state > s_.last_state) {
          s_.last_state = 1;
        } else if (state < s_.last_state) {
          s_.last_state = 0;
          ++transitions;
        }
      }
      if (transitions >= kStartMinTransitions && transitions <= kStartMaxTransitions) return;
    }
  }

  // Ends inside a sync pulse: six successive dark samples.
  void FindPhasingSync() {
    for (;;) {
      p_.PollAbort();
      if (IsBright(p_.TakeSample())) continue;
      // The five further samples are all taken before they are judged.
      bool any_bright = false;
      for (int i = 1; i < kPhasingDarkSamples; ++i) any_bright |= IsBright(p_.TakeSample());
      if (!any_bright) return;
    }
  }

  // Waits for a sync and then for its end: returns on the first non-sync raw sample after it.
  void PassSync() {
    do {
      p_.PollAbort();
    } while (!IsSync(p_.TakeRawSample()));
    do {
      p_.PollAbort();
    } while (IsSync(p_.TakeRawSample()));
  }

  // Ends on the first non-sync raw sample after a sync; StartFound tells whether it got there.
  void WaitSyncEnd() {
    try {
      PassSync();
    } catch (...) {  // the abort key, or the interface's clock lost
      s_.start_found = 0;
      throw;
    }
    s_.start_found = 1;
  }

  void TakeLine() {
    for (int i = 0; i < kFaxLinePixelPairs; ++i) TakeTwoPixels(p_, display_, s_);
  }

  // 480 lines of 522 ticks each: the sync interval is waited out, never measured.
  void ReceiveCrystalLocked() {
    s_.row = 0;
    s_.column = kPictureAreaLeft;
    for (int line = 0; line < kFaxPictureLines; ++line) {
      p_.PollAbort();
      p_.WaitTicks(kFaxSyncTicks);
      TakeLine();
    }
  }

  // Each line starts one tick after the raw sample that ends its own sync; the sample that
  // ends the sync is not drawn.
  void ReceiveLineTriggered() {
    s_.row = 0;
    s_.column = kPictureAreaLeft;
    for (int line = 0; line < kFaxPictureLines; ++line) {
      PassSync();
      TakeLine();
    }
  }

  void WeatherFax() {
    for (;;) {
      p_.PollAbort();
      if (p_.TakeSample() < kWhiteGreyStep) continue;
      // Ten more samples, all taken before they are judged; no key poll between them.
      bool any_grey = false;
      for (int i = 1; i < kWeatherFaxStartWhites; ++i) any_grey |= p_.TakeSample() < kWhiteGreyStep;
      if (!any_grey) break;
    }
    s_.row = 0;
    s_.column = kPictureAreaLeft;
    s_.groups_left = kWeatherFaxGroups;
    for (;;) {
      for (const int gap : kWeatherFaxGapTicks) {
        WeatherFaxLine();
        p_.WaitTicks(gap);
      }
      p_.PollAbort();
      if (--s_.groups_left == 0) return;
    }
  }

  // 488 pixels, one every 2 ticks over 976 ticks, in columns 128..615 of the row.
  void WeatherFaxLine() {
    for (int i = 0; i < kWeatherFaxPixelPairs; ++i) {
      PlotNext(display_, s_, p_.TakeSample());
      p_.WaitClockHigh();
      p_.WaitClockLow();
      PlotNext(display_, s_, p_.TakeSample());
      p_.WaitClockHigh();
      p_.WaitClockLow();
    }
    s_.column = kPictureAreaLeft;
    ++s_.row;
  }

  Primitives& p_;
  Display& display_;
  FaxEngineState& s_;
};

}  // namespace

void RunFaxReceive(EngineAreas& areas, Primitives& p) { FaxReceiver(areas, p).Run(); }

}  // namespace morvik
