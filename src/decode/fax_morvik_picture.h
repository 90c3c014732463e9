#pragma once
// A MORVIK fax picture: 480 rows after the phasing lines, each from its line's sync, the syncs
// fitted as one line period and phase (a sound card's clock error adds up over 480 lines).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decode/fax_band.h"
#include "decode/fax_chart.h"
#include "decode/fax_line_fit.h"
#include "decode/fax_runs.h"

#include "decode/state_hash.h"

namespace morvik::decode {

class MorvikFaxPicture {
 public:
  MorvikFaxPicture(FaxBand& band, const FaxOptions& options);

  // Whether a run below black is as long as a line sync.
  bool SyncShaped(const FaxRun& run) const;
  // A picture whose line 0 begins at `base`, after `phasing_lines` phasing lines.
  void Begin(double base, int phasing_lines);
  // A sync run while the picture is received.
  void OnSync(const FaxRun& run);
  // Gives out every row whose audio (up to `count` working samples) and next sync have come;
  // `rows`: the rows given out so far. Returns where the picture ended, if it did.
  std::optional<double> Advance(int rows, bool final, double lost_at, double count, const FaxRowSampling& sampling,
                                FaxRowSink& sink);
  double Period() const { return period_; }
  double NominalPeriod() const;
  double LastSyncAt() const { return last_sync_at_; }  // of the last sync that joined the fit; -1: none

 private:
  double LineStart(std::int64_t k) const;
  double SyncTicks() const;
  void MeasureOffset();

  FaxBand& band_;
  const FaxOptions& options_;
  double wr_, tick_;
  double base_ = 0, period_ = 0;
  int phasing_ = 0;
  std::unique_ptr<FaxLineFit> fit_;
  std::vector<double> sync_lengths_;
  std::int64_t last_sync_line_ = 0;
  double last_sync_at_ = -1;
  std::vector<float> values_;

 public:
  void AddState(StateHash& h) const {
    h.Add(base_, period_, phasing_, sync_lengths_, last_sync_line_, last_sync_at_, fit_ != nullptr);
    if (fit_) fit_->AddState(h);
  }
};

}  // namespace morvik::decode
