#pragma once
// One picture being received: its line fit, the scans sampled into its planes, its rows reported
// (a preview as soon as a line is in, the final row once the fit has settled over the lines
// after it), and the end rules: the last line, the signal gone for several lines (the part kept
// if at least a quarter came), or an end from outside (a new header, the end of the stream).
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/events.h"
#include "decode/front_end.h"
#include "decode/sstv_colour.h"
#include "decode/sstv_line_fit.h"
#include "decode/sample_store.h"
#include "decode/sstv_sync.h"
#include "decode/sstv_tuning.h"
#include "modes/sstv_modes.h"

namespace morvik::decode {

struct PictureSetup {
  const modes::SstvMode* mode = nullptr;
  int vis = -1;                     // the header's code; -1: found from its syncs
  bool placed = false;              // line numbers are the picture's own (from a header)
  double origin = 0;                // prior position of line 0's sync start (AVT: of its first scan)
  double start = 0;                 // position the picture (its header) begins
  int first_line = 0;               // the number the first line gets when not placed (0 or 1: the
                                    // Robot colour-difference alternation)
  std::optional<double> clock_ppm;  // a known clock error: only the phase is fitted
  bool straighten = true;           // false: the mode's own period, the phase fitted
  double offset_hz = 0;             // the tuning offset known so far
  double sync_ms = 0;               // the syncs' length as they come when it is not the mode's
                                    // (the station's own B/W sends); 0: the mode's
  std::optional<modes::Levels> levels;  // the luminance scale; unset: told from the picture at its
                                        // end (its final rows then all come at the end)
};

class Picture {
 public:
  Picture(const PictureSetup& setup, DecodeListener& listener, const SampleStore& store, const FrontEnd& front);

  // A sync pulse while the picture runs: taken when it fits the picture's line timing.
  // `measured`: its SNR and tuning are taken too (a sync found by its energy alone gives only its
  // timing: its window's power moments are no steady tone's).
  bool AddPulse(const SyncPulse& p, bool measured = true);
  // The band power over a steady tone of the picture (AVT's start header), for its SNR.
  void MeasureTone(double from, double to);
  // Samples what the store now holds; true once the picture has ended by itself.
  bool Advance();
  // Ends the picture from outside: `until` is where the next header begins (or the stream ends).
  void End(double until, bool stream_end);
  bool Ended() const { return ended_; }
  const modes::SstvMode& Mode() const { return mode_; }
  // The tuning offset as measured, before the clock's scaling: from the syncs, or in heavy noise
  // from the header's long leader (the short syncs' noise correction is then the weaker figure).
  double OffsetHz() const;
  bool Placed() const { return setup_.placed; }
  // Whether the picture carries luminance, whose scale senders disagree on.
  bool HasLevels() const { return mode_.colour != modes::ColourSpace::kRgb; }
  // Whether the picture took a sync between positions `a` and `b`: a new transmission's header
  // replaces the old signal, so a header with the running picture's syncs inside it was read out
  // of that picture's own tones.
  bool SyncsWithin(double a, double b) const;
  // Whether a sync starting at `position` lies within `tolerance` of the prediction of one of the
  // picture's lines, no later than the last line it took a sync on.
  bool OnOwnLine(double position, double tolerance) const;

 private:
  double SyncStart(const SyncPulse& p) const;
  bool SyncLengthFits(const SyncPulse& p) const;
  bool Qualified() const;
  void Show();
  double MeanPower(double from, double to) const;
  double Tolerance(int line) const;
  void MatchSync(int line);
  int MostMatchedWithin(int span) const;
  double MatchedShare() const;
  double Scale() const { return fit_.Period() / nominal_; }
  double LineBegin(int line) const;  // where the line's first segment starts
  double LineEnd(int line) const { return LineBegin(line) + fit_.Period(); }
  int Lines() const { return modes::LinesOf(mode_); }
  void Sample(int line);
  void Deliver(int line, bool settled);
  bool RowSettled(int row) const;
  void Start();
  void Finish(int last_line, bool at_bottom);
  // The noise near line `line`: the noise power measured on the syncs of the lines around it
  // (the signal fades and the receiver's gain follows, so one figure for the picture would not do).
  struct Tone {
    double signal = 0, noise = 0;
    int count = 0;
  };
  Tone Near(int line) const;
  bool SignalOver(int line) const;
  double VideoShare() const;
  std::complex<double> NoiseLag(int line) const { return noise_lag_ * Near(line).noise; }
  double SnrDb(const Tone& t) const;
  double Seconds(double position) const { return position / kWorkingRateHz - band_delay_s_; }

  PictureSetup setup_;
  const modes::SstvMode& mode_;
  DecodeListener& listener_;
  const SampleStore& store_;
  double band_delay_s_;
  std::complex<double> noise_lag_;  // of unit noise power (FrontEnd::NoiseLag)
  double nominal_;        // the mode's line period in working samples
  double sync_ms_;        // the syncs' length
  LineFit fit_;
  TuningOffset tuning_;
  double noise_bandwidth_hz_;
  std::vector<Tone> tones_;  // per line: its sync's signal and noise power
  Tone all_;                 // summed over the picture (AVT: its start header)
  PicturePlanes planes_;
  std::vector<std::uint8_t> sampled_, settled_;  // per line
  std::vector<std::uint8_t> row_final_;          // per row: reported final
  std::vector<std::uint8_t> scratch_, trust_, row_;
  int next_preview_, next_settle_;
  int qualify_checked_ = 0;  // lines in when a placed picture was last checked
  int last_sync_line_ = -1;
  double sync_power_ = 0;  // summed mean power of the syncs taken
  int syncs_ = 0;
  double tone_power_ = 0;  // AVT: the start header's mean power
  int settle_lag_lines_, gone_lines_;
  bool started_ = false, ended_ = false;
  modes::Levels levels_;           // the scale rows are converted with
  bool hold_finals_;               // the levels told at the end: final rows wait for it
  std::vector<std::uint8_t> row_held_;  // per row: final, waiting for the levels
  std::vector<std::uint8_t> matched_;   // per line: its sync found by its energy near the tone
  int next_matched_;                    // the next line whose sync is looked for so
};

}  // namespace morvik::decode
