/*
 * Turns a MORVIK fax's sync runs and band audio into picture rows. Begin must come first, since it
 * creates the line fit that the other steps use. Each accepted sync then refines phase and period,
 * and Advance samples the rows whose audio has come, placing each by the fit as it stands at that
 * moment. Lines are counted from the first phasing line, so picture row r is line phasing_ + r
 * throughout.
 */
#include "decode/fax_morvik_picture.h"

#include <algorithm>
#include <cmath>

#include "modes/fax_modes.h"

namespace morvik::decode {
namespace {

using modes::kMorvikFax;

// A sync run is 10 ticks; marks beyond 3 ticks of the fit are left out.
constexpr double kSyncMinTicks = 5, kSyncMaxTicks = 16, kFitToleranceTicks = 3;
constexpr int kLostSyncLines = 40;

}  // namespace

// Both references are kept, so the band and options must outlive this object; tick_ is computed
// from wr_, which must stay declared before it.
MorvikFaxPicture::MorvikFaxPicture(FaxBand& band, const FaxOptions& options)
    : band_(band), options_(options), wr_(band.Rate()), tick_(kMorvikFax.tick_seconds * wr_) {}

double MorvikFaxPicture::NominalPeriod() const { return kMorvikFax.LineSeconds() * wr_; }

bool MorvikFaxPicture::SyncShaped(const FaxRun& run) const {
  const double ticks = (run.end - run.begin) / tick_;
  return ticks >= kSyncMinTicks && ticks <= kSyncMaxTicks;
}

void MorvikFaxPicture::Begin(double base, int phasing_lines) {
  base_ = base;
  phasing_ = phasing_lines;
  period_ = NominalPeriod();
  fit_ = std::make_unique<FaxLineFit>(NominalPeriod(), kFitToleranceTicks * tick_);
  sync_lengths_.clear();
  last_sync_line_ = 0;
  last_sync_at_ = -1;
  values_.assign(static_cast<std::size_t>(kMorvikFax.width_px), 0.0f);
}

void MorvikFaxPicture::OnSync(const FaxRun& run) {
  if (!SyncShaped(run)) return;
  // The line a sync belongs to: from the fit once it stands, from the start signal's end before.
  const double k = fit_->Marks() >= 4 ? std::round((run.begin - fit_->Phase()) / fit_->Period())
                                      : std::round((run.begin - base_) / NominalPeriod());
  // Line phasing_ + height is still accepted: it is the sync just after the last row.
  if (k < 0 || k > phasing_ + kMorvikFax.height_lines) return;
  // A mark the fit leaves out returns here, so stray runs cannot postpone the lost-sync ending in
  // Advance.
  if (!fit_->Add(static_cast<std::int64_t>(k), run.begin)) return;
  last_sync_line_ = static_cast<std::int64_t>(k);
  last_sync_at_ = run.begin;
  if (sync_lengths_.size() < 64) sync_lengths_.push_back(run.end - run.begin);
  fit_->Solve(GivenFaxPeriod(options_, NominalPeriod()));
  period_ = fit_->Period();
}

std::optional<double> MorvikFaxPicture::Advance(int rows, bool final, double lost_at, double count,
                                                const FaxRowSampling& sampling, FaxRowSink& sink) {
  const int height = kMorvikFax.height_lines;
  while (rows < height) {
    const std::int64_t k = phasing_ + rows;
    const double start = LineStart(k);
    if (lost_at >= 0 && start > lost_at) return lost_at;
    if (k - last_sync_line_ > kLostSyncLines && rows > 0) return start;
    const double wait = final ? 0 : period_ * 1.2;  // the next line's sync joins the fit first
    // At the stream's end a line nearly whole is kept (a sender may cut its last pixel short).
    if (start + period_ * (final ? kFaxLastLineShare : 1.0) + wait > count - 2) break;
    // Done once, before the first row is sampled, so that all rows share the offset measured on
    // the phasing lines.
    if (rows == 0 && phasing_ > 0) MeasureOffset();
    band_.SampleRow(start + SyncTicks() * tick_, tick_, sampling, values_);
    sink.Row(values_);
    ++rows;
  }
  if (rows >= height || final) return LineStart(phasing_ + rows);
  return std::nullopt;
}

double MorvikFaxPicture::SyncTicks() const {
  if (sync_lengths_.size() < 4) return kMorvikFax.sync_ticks;
  std::vector<double> s = sync_lengths_;
  // The median shrugs off a few syncs stretched or cut by noise; nth_element reorders, hence the
  // copy.
  std::nth_element(s.begin(), s.begin() + static_cast<long>(s.size() / 2), s.end());
  return std::clamp(s[s.size() / 2] / tick_, kMorvikFax.sync_ticks - 1.0, kMorvikFax.sync_ticks + 1.5);
}

double MorvikFaxPicture::LineStart(std::int64_t k) const {
  if (fit_->Marks() >= 2) return fit_->LineStart(static_cast<double>(k));
  return base_ + static_cast<double>(k) * period_;
}

// The syncs and white lines of the phasing.
void MorvikFaxPicture::MeasureOffset() {
  std::vector<double> sync, white;
  for (int k = 1; k < phasing_; ++k) {
    const double start = LineStart(k);
    // Two ticks are left out at each end of the sync, keeping its edges out of the mean.
    sync.push_back(band_.MeanHz(start + 2 * tick_, start + (kMorvikFax.sync_ticks - 2) * tick_) - kMorvikFax.sync_hz);
    white.push_back(band_.MeanHz(start + (kMorvikFax.sync_ticks + 10) * tick_, start + (kMorvikFax.LineTicks() - 10) * tick_) -
                    kMorvikFax.white_hz);
  }
  band_.SetOffsetFrom(std::move(sync), std::move(white));
}

}  // namespace morvik::decode
