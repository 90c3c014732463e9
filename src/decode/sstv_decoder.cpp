#include "decode/sstv_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "decode/carrier_notch.h"
#include "decode/front_end.h"
#include "decode/sstv_fsk.h"
#include "decode/sstv_matched_sync.h"
#include "decode/sstv_mode_search.h"
#include "decode/sstv_picture.h"
#include "decode/sample_store.h"
#include "decode/sstv_sync.h"
#include "decode/sstv_sync_comb.h"
#include "decode/sstv_tuning.h"
#include "decode/sstv_units.h"
#include "decode/sstv_vis.h"
#include "modes/sstv_modes.h"
#include "platform/dsp/fast_arg.h"
#include "platform/dsp/tone_gate.h"

namespace morvik::decode {
namespace {

using modes::SstvMode;

constexpr double kPriorToleranceMs = 6.0;    // syncs confirming a header: this far from prediction
constexpr double kOwnSyncMs = 3.0;           // a running picture's own sync: this near its line
constexpr int kConfirmLines = 8;             // they are looked for over the first lines
constexpr double kShortestConfirmShare = 0.7;  // pulses this share of the sync's length or more
constexpr double kLongestConfirmShare = 2.5;   // and up to this share (and 3 ms)
constexpr int kConfirmExact = 2;             // syncs a header with good parity needs
constexpr int kConfirmOneBitOff = 3;         // one with one bit wrong
constexpr int kConfirmDoubtful = 5;          // one that matched only with its doubtful bits open
constexpr int kConfirmOtherLength = 4;       // one confirmed by syncs of another length alone
constexpr double kToneOverNoise = 2.0;
constexpr double kSyncShareNear = 0.75;      // or this share of its power near the sync tone
constexpr double kLeaderMarginMs = 15.0;     // a header's leaders, this far inside their edges
constexpr int kWalkBackMisses = 3;           // a picture found from its syncs: back over missed ones,
constexpr double kWalkBackFadeMs = 3000.0;   // this many lines or this long
constexpr double kLeaderPieceMs = 25.0;      // a leader: four such pieces either side of a break
constexpr double kLeaderSpreadHz = 40.0;     // each this close to the leader tone
constexpr double kAvtWhiteHz = 2150.0;       // the AVT start header: above this...
constexpr double kAvtWhiteMs = 50.0;         // ...for this long
constexpr double kAvtSearchMs = 1500.0;      // looked for this long after its VIS
// The station's AVT start header follows the stop bit of its header (another mode's code) at once;
// a Scottie DX picture (whose first line may be white too) has its first line sync this long after
// the header.
constexpr double kStationAvtOnsetMs = 6.0;
constexpr double kScottieDxSyncMs = 700.0, kScottieDxSyncToleranceMs = 15.0;
constexpr float kAvtCrashOverMedian = 4.0f;  // a crash: this many times the median power
constexpr double kAvtWhiteShare = 0.8;       // the start header: white in this share of its 50 ms spans
constexpr double kSyncLengthSpreadMs = 1.5;  // syncs of one length: this close to their median
constexpr double kNarrowSyncToleranceHz = 50.0;  // a narrow mode's sync: this close to 1900 Hz
// A header read whole whose first lines' syncs the pulses missed (weak signals): confirmed when the
// syncs' energy near their tone stands out (FindMatchedSync) on this many of its first lines.
constexpr int kConfirmMatched = 6;
constexpr int kConfirmMatchedNear = 7;  // a header with a bit wrong or doubtful
constexpr double kWalkBackToleranceMs = 2.0;  // a faint picture's earlier syncs: this near the fit
constexpr int kFaintLinesNeeded = 7;          // of the comb's lines, this many with a sync of their own
constexpr double kSameLineShare = 0.005;      // modes of one line period: this close
constexpr double kGapLookMs = 5.0;            // a Robot colour gap's tones looked at over this long
constexpr double kAlternatingShare = 0.35;    // a colour mode's: their mean alternation (-1..1 a pair) this or more
constexpr double kToneGoesOnMs = 11.0, kToneGoesOnShare = 0.5;  // a header's start bit, not a sync
constexpr double kMatchedContrast = 5.0, kMatchedShare = 0.2, kMatchedLoudest = 3.0;

using modes::VariantFound;

// The station's variant of `m` told from it by its syncs' length and line period, if it has one.
const SstvMode* SyncLengthVariant(const SstvMode& m) {
  for (const modes::SstvVariant& v : modes::StationVariants())
    if (v.found == VariantFound::kBySyncLength && v.mode.name == m.name && &v.mode != &m) return &v.mode;
  return nullptr;
}

// Whether the station sends a variant of mode `m` (with the same name, other timings).
bool HasStationVariant(const SstvMode& m) {
  for (const modes::SstvVariant& v : modes::StationVariants())
    if (v.mode.name == m.name) return true;
  return false;
}

bool IsStationVariant(const SstvMode& m) {
  for (const modes::SstvVariant& v : modes::StationVariants())
    if (&v.mode == &m) return true;
  return false;
}

// The station's variant of `m` when its syncs, `sync_ms` long as they came, are nearer the
// variant's length than the mode's and their line period (`line_ms`, 0: not measured) nearer the
// variant's too; otherwise the mode itself.
const SstvMode& AsSent(const SstvMode& m, double sync_ms, double line_ms) {
  const SstvMode* station = SyncLengthVariant(m);
  if (!station) return m;
  const bool sync = std::abs(sync_ms - station->sync_ms) < std::abs(sync_ms - m.sync_ms);
  const bool line = line_ms <= 0 || std::abs(line_ms - station->line_ms) < std::abs(line_ms - m.line_ms);
  return sync && line ? *station : m;
}

bool IsNarrow(const SstvMode& m) { return m.sync_hz != modes::kSyncHz; }

// The modes with line syncs looked for from them: the wide ones (syncs at 1200 Hz) or the narrow.
std::vector<const SstvMode*> SyncedModes(const SstvOptions& o, bool narrow) {
  const modes::SstvMode* forced = o.forced_mode.empty() ? nullptr : modes::FindSstvMode(o.forced_mode);
  std::vector<const SstvMode*> out;
  for (const SstvMode& m : modes::AllSstvModes())
    if (m.sync_ms > 0 && IsNarrow(m) == narrow && (!forced || &m == forced)) out.push_back(&m);
  if (narrow) return out;
  for (const modes::SstvVariant& v : modes::StationVariants())
    if (v.mode.sync_ms > 0 && (!forced || forced->name == v.mode.name)) out.push_back(&v.mode);
  return out;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The line period in ms of syncs starting at `starts` on lines `lines` (least squares), or 0 when
// they span under three lines.
double PeriodMs(const std::vector<int>& lines, const std::vector<double>& starts) {
  const auto [lo, hi] = std::minmax_element(lines.begin(), lines.end());
  if (lines.size() < 3 || *hi - *lo < 3) return 0;
  double mk = 0, mt = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) mk += lines[i], mt += starts[i];
  mk /= static_cast<double>(lines.size()), mt /= static_cast<double>(lines.size());
  double kk = 0, kt = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) kk += (lines[i] - mk) * (lines[i] - mk), kt += (lines[i] - mk) * (starts[i] - mt);
  return kt / kk * 1000.0 / kWorkingRateHz;
}

// Passes a decoder's events on, holding each picture's end back until the FSK ID that may follow
// it has been looked for.
class HeldEnds final : public DecodeListener {
 public:
  // `read_id`: the FSK ID after a held picture, from what has come so far.
  HeldEnds(DecodeListener& out, std::function<std::string(const PictureEnd&)> read_id)
      : out_(out), read_id_(std::move(read_id)) {}
  void PictureStarted(const PictureStart& s) override {
    ReleaseNow();
    out_.PictureStarted(s);
  }
  void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override { out_.LineReady(row, pixels, final); }
  void PictureEnded(const PictureEnd& e) override {
    ReleaseNow();
    held_ = e;
  }
  void HeaderHeard(const HeardHeader& h) override { out_.HeaderHeard(h); }
  const std::optional<PictureEnd>& Held() const { return held_; }
  void Release(std::string fskid) {
    if (!held_) return;
    PictureEnd e = *held_;
    held_.reset();
    e.fskid = std::move(fskid);
    out_.PictureEnded(e);
  }
  void ReleaseNow() {
    if (held_) Release(read_id_(*held_));
  }

 private:
  DecodeListener& out_;
  std::function<std::string(const PictureEnd&)> read_id_;
  std::optional<PictureEnd> held_;
};

class SstvDecoder final : public BandDecoder {
 public:
  SstvDecoder(const FrontEnd& front, DecodeListener& listener, const SstvOptions& options)
      : listener_(listener), options_(options), front_(front),
        sync_(kSstvSmoothingSamples), narrow_sync_(kSstvSmoothingSamples, SyncDetector::kNarrowThresholdHz),
        vis_(front_.NoiseLag()), narrow_vis_(modes::kNarrowSyncHz, modes::kNarrowSymbols), search_(SyncedModes(options, false)),
        narrow_search_(SyncedModes(options, true)),
        forced_(options.forced_mode.empty() ? nullptr : modes::FindSstvMode(options.forced_mode)),
        sync_hz_(kSstvSmoothingSamples, front_.NoiseLag()) {}

  void Take(std::span<const BandSample> band) override {
    // A chunk at a time: first the carrier notch, the lag products and the sync frequency's sums
    // (each sample's on the one before), then their angles all at once, then the detectors
    // sample by sample. What the detectors decide touches none of the first pass's state, so
    // every value and decision is the one a single pass makes.
    for (std::size_t at = 0; at < band.size(); at += kChunk) {
      const std::size_t count = std::min(kChunk, band.size() - at);
      Chunk& c = chunk_;
      // A steady carrier out first; the lag product again from what is left (the same as the
      // front end's, bit for bit, where nothing was taken out). Two loops: the samples pass the
      // notch whole, and are then read back as their parts (see SyncFrequency::Sum).
      for (std::size_t i = 0; i < count; ++i) c.z[i] = notch_.Process(band[at + i].z);
      float last_re = last_z_.real(), last_im = last_z_.imag();
      for (std::size_t i = 0; i < count; ++i) {
        const float re = c.z[i].real(), im = c.z[i].imag();
        const float lag_re = re * last_re + im * last_im, lag_im = im * last_re - re * last_im;
        last_re = re, last_im = im;
        const float power = re * re + im * im;
        const std::complex<double> sum = sync_hz_.Sum(lag_re, lag_im, power);
        c.lag[i] = {lag_re, lag_im}, c.power[i] = power, c.re[i] = sum.real(), c.im[i] = sum.imag();
      }
      last_z_ = {last_re, last_im};
      FastArgs(c.im.data(), c.re.data(), count, c.arg.data());
      for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t n = store_.End();
        const float power = c.power[i];
        // Where no tone is (silence, a signal's fading tail) the frequency means nothing: the
        // sync detector reads it as no sync.
        const float sync_hz = static_cast<float>(HzOfArg(c.arg[i]));
        const float hz = gate_.Tone(std::sqrt(power)) ? sync_hz : kNoToneHz;
        store_.Push(c.z[i], c.lag[i], hz, power);
        vis_.Step(n, store_);
        narrow_vis_.Step(n, store_);
        if (auto p = sync_.Step(n, hz, store_)) OnPulse(*p, false);
        if (auto p = narrow_sync_.Step(n, hz, store_, false)) OnNarrowPulse(*p);
      }
    }
    while (auto h = vis_.Poll(store_)) OnHeader(*h);
    while (auto b = narrow_vis_.Poll(store_)) OnNarrowHeader(*b);
    // Syncs too faint for the pulses: their energy over many lines finds the picture.
    if (auto c = comb_.Take(store_, !picture_ && !pending_); c && !picture_ && !pending_) LockFaint(*c);
    if (pending_) CheckPending();
    if (picture_) SetSyncOffset(picture_->OffsetHz());
    if (picture_ && picture_->Advance()) EndPicture();
    if (held_.Held() && static_cast<double>(store_.End()) >= HeldEndPosition() + SamplesOfMs(kFskIdSearchMs)) ReleaseEnd();
  }

  bool ReadsHz() const override { return false; }  // its syncs' own frequency from the lag products

  void PassBlock(std::int64_t working) override { comb_.PassBlock(working); }

  bool StartAt(std::int64_t working, std::int64_t /*input*/) override {
    store_.StartAt(working);
    notch_.StartAt(working);
    sync_hz_.StartAt(working);
    vis_.StartAt(working);
    narrow_vis_.StartAt(working);
    comb_.StartAt(working);
    return true;
  }

  // Between pictures only: a picture, a header waiting for its syncs and a picture's end waiting
  // for its FSK ID hold more than is compared.
  bool AddState(StateHash& h) const override {
    if (picture_ || pending_ || held_.Held()) return false;
    store_.AddState(h);
    sync_.AddState(h);
    narrow_sync_.AddState(h);
    vis_.AddState(h);
    narrow_vis_.AddState(h);
    const auto begin = static_cast<double>(store_.Begin()), now = static_cast<double>(store_.End());
    search_.AddState(h, begin, now);
    narrow_search_.AddState(h, begin, now);
    comb_.AddState(h);
    h.Add(offset_.Hz());  // the decoder only sets its tuning (which starts afresh): its value is all
    gate_.AddState(h);
    sync_hz_.AddState(h);
    notch_.AddState(h);
    h.Add(last_z_);
    return true;
  }

  void Finish() override {
    if (picture_) picture_->End(static_cast<double>(store_.End()), true);
    picture_.reset();
    pending_.reset();
    ReleaseEnd();
  }

 private:
  static constexpr std::size_t kChunk = 256;
  // One chunk's first pass, for the second.
  struct Chunk {
    std::array<std::complex<float>, kChunk> z, lag;
    std::array<float, kChunk> power;
    std::array<double, kChunk> re, im, arg;  // the sync frequency's lag sums and their angles
  };

  struct Pending {
    VisHeader header;
    std::vector<const SstvMode*> candidates;
    bool exact = false;
    bool doubtful = false;  // matched only with its doubtful bits left open
    double deadline = 0;
    double offset_before = 0;  // the tuning offset the header replaced until it is confirmed
  };

  // How well a waiting header was read: 0 its code a mode's, 1 one bit off, 2 only with its
  // doubtful bits left open.
  static int Quality(const Pending& p) { return p.exact ? 0 : p.doubtful ? 2 : 1; }

  void SetSyncOffset(double hz) {
    sync_.SetOffsetHz(hz);
    narrow_sync_.SetOffsetHz(hz);
    comb_.SetOffsetHz(hz);
  }

  ModeSearch& SearchOf(const SstvMode& m) { return IsNarrow(m) ? narrow_search_ : search_; }

  void EndPicture() {
    if (picture_) offset_.Set(picture_->OffsetHz());
    SetSyncOffset(offset_.Hz());
    picture_.reset();
    search_.Clear();
    narrow_search_.Clear();
    comb_.Clear();
  }

  // Where a picture that ended at `end` seconds ended, in working samples.
  double EndPosition(const PictureEnd& e) const { return (e.end_s + front_.BandDelaySeconds()) * kWorkingRateHz; }
  double HeldEndPosition() const { return EndPosition(*held_.Held()); }

  // The picture's end goes out, with the FSK ID read after it (what the store holds of it).
  void ReleaseEnd() { held_.ReleaseNow(); }

  // From the narrow modes' sync detector, its edges not yet placed: most of band noise's dips
  // under the narrow threshold are passed over by their frequency before that costs anything.
  void OnNarrowPulse(SyncPulse p) {
    if (!NarrowSyncHz(p)) return;
    narrow_sync_.Refine(p, store_);
    OnPulse(p, true);
  }

  bool NarrowSyncHz(const SyncPulse& p) const {
    return !(std::abs(p.hz - modes::kNarrowSyncHz - offset_.Hz()) > kNarrowSyncToleranceHz);
  }

  // `narrow`: from the narrow modes' sync detector.
  void OnPulse(const SyncPulse& p, bool narrow) {
    if (narrow && !NarrowSyncHz(p)) return;
    if (picture_ && IsNarrow(picture_->Mode()) == narrow) picture_->AddPulse(p);
    // Dips of band noise confirm no header and found no picture (and cost the search nothing).
    if (!SyncLike(p, narrow)) return;
    ModeSearch& search = narrow ? narrow_search_ : search_;
    search.Add(p);
    if (picture_ || pending_) return;  // a header waiting is looked at by CheckPending
    if (auto m = search.Match()) Lock(*m);
  }

  // The narrow modes' header: 0x2D, 0x15, N, N xor 0x15 after its break.
  void OnNarrowHeader(const FskBreak& b) {
    const auto symbols = ReadFskSymbols(store_, b.data, modes::kNarrowSymbols, b.offset_hz);
    if (!symbols) return;
    const auto& v = *symbols;
    if (v[0] != (modes::NarrowVis(0) & 0x3f) || v[1] != ((modes::NarrowVis(0) >> 6) & 0x3f) || (v[2] ^ v[3]) != 0x15) return;
    const double end = b.data + SamplesOfMs(modes::kNarrowSymbols * modes::kFskSymbolBits * modes::kFskBitMs);
    OnHeader({.byte = modes::NarrowVis(v[2]), .start = b.start, .end = end, .offset_hz = b.offset_hz, .doubtful_bits = 0});
  }

  // Whether a header whose leaders the running picture's syncs went on through was read out of
  // that picture (its break and bits lie near the sync tone and may pass for syncs).
  bool ReadOutOfPicture(const VisHeader& h) const {
    return picture_ &&
           (picture_->SyncsWithin(h.start + SamplesOfMs(kLeaderMarginMs), h.start + SamplesOfMs(modes::kVisLeaderMs - kLeaderMarginMs)) ||
            picture_->SyncsWithin(h.start + SamplesOfMs(modes::kVisLeaderMs + modes::kVisBreakMs + kLeaderMarginMs),
                                  h.start + SamplesOfMs(2 * modes::kVisLeaderMs + modes::kVisBreakMs - kLeaderMarginMs)));
  }

  // Whether a header read whole names no mode: seven bits with their parity right, sixteen after
  // the low byte that marks them, or a narrow header that checked.
  static bool WellFormed(const VisHeader& h) {
    if (h.doubtful_bits > 0) return false;
    if (modes::FormOfVis(h.byte) != modes::VisForm::kSeven) return true;
    return std::popcount(static_cast<unsigned>(h.byte)) % 2 == 0;
  }

  void OnHeader(const VisHeader& h) {
    std::vector<const SstvMode*> exact, near, doubtful;
    for (const SstvMode& m : modes::AllSstvModes()) {
      if (m.vis < 0 || (forced_ && &m != forced_)) continue;
      const auto differ = static_cast<unsigned>(modes::VisByte(m) ^ h.byte);
      const int d = std::popcount(differ);
      if (d == 0) exact.push_back(&m);
      if (d == 1) near.push_back(&m);
      // Bits a crash or a fade left doubtful may be either: the line timing tells.
      if (d > 1 && (differ & ~static_cast<unsigned>(h.doubtful_mask)) == 0) doubtful.push_back(&m);
    }
    const bool only_doubtful = exact.empty() && near.empty() && !doubtful.empty();
    if (near.empty()) near = doubtful;
    // A station variant whose picture follows another mode's header.
    for (const modes::SstvVariant& v : modes::StationVariants())
      if (v.found == VariantFound::kAfterHeader && modes::VisByte(v.mode) == h.byte &&
          (!forced_ || v.mode.name == forced_->name))
        exact.push_back(&v.mode);
    if (exact.empty() && near.empty()) {
      if (WellFormed(h) && !forced_ && !ReadOutOfPicture(h)) held_.HeaderHeard({.code = h.byte, .start_s = std::max(0.0, Seconds(h.start))});
      return;
    }
    // A header read whole waits out its first lines (a weak signal's syncs are confirmed by
    // their energy over all of them): one read with a bit wrong or doubtful, out of the noise, does
    // not replace it.
    if (pending_ && pending_->exact && WellFormed(pending_->header) && (exact.empty() || !WellFormed(h))) return;
    // A picture running goes on until this header is confirmed by its syncs (a header read out
    // of noise or a fade must not cut it short).
    Pending p{.header = h, .candidates = exact.empty() ? near : exact, .exact = !exact.empty(),
              .doubtful = only_doubtful && exact.empty(), .deadline = 0};
    double longest = 0;  // ms the header waits (AVT: for its start header)
    for (const SstvMode* m : p.candidates)
      longest = std::max(longest, m->sync_ms > 0 ? (kConfirmLines + 1) * m->line_ms + modes::SyncOffsetMs(*m) + 500
                                                 : kAvtSearchMs + m->start_tone_ms + 100);
    p.deadline = h.end + SamplesOfMs(longest);
    // A header read worse than the one waiting, within that one's first lines, was read out of
    // its picture's tones: it does not take its place; nor does one read as well, after a
    // waiting header whose code was a mode's (two such in a row are one read out of the other).
    if (pending_ && h.start < pending_->deadline &&
        (Quality(*pending_) < Quality(p) || (pending_->exact && p.exact && h.start > pending_->header.end)))
      return;
    p.offset_before = pending_ ? pending_->offset_before : offset_.Hz();
    if (!picture_) {
      offset_.Set(h.offset_hz);
      SetSyncOffset(offset_.Hz());
    }
    pending_ = p;
  }

  // A header waits for its first syncs to confirm it (and, with one bit wrong, to tell the mode).
  void CheckPending() {
    const Pending& p = *pending_;
    const double end = p.header.end;
    for (const SstvMode* m : p.candidates) {
      if (m->sync_ms <= 0) {  // AVT: found from the start header that follows
        if (p.exact && TryAvt(*m)) return;
        continue;
      }
      const double period = SamplesOfMs(m->line_ms);
      const double prior = end + SamplesOfMs(modes::SyncOffsetMs(*m) + m->first_sync_ms / 2);
      // Lines holding a sync of about the mode's length, and (a header read without a wrong bit)
      // lines holding a sync of any length: a sender whose syncs are not the mode's length (the
      // station's B/W 36 has 5 ms ones) still keeps to its line period.
      std::vector<int> lines, other_lines;
      std::vector<double> lengths, other_lengths, starts;
      for (const SyncPulse& s : SearchOf(*m).Since(end)) {
        // A sync run together with what follows it (an echo, dark pixels) still starts on time.
        const double len = s.LengthMs();
        if (len > kLongestConfirmShare * m->sync_ms + 3) continue;
        const bool fits = len >= kShortestConfirmShare * m->sync_ms;
        if ((!fits && !p.exact) || !SyncLike(s, IsNarrow(*m))) continue;
        const double t = SyncLengthFits(s, *m) ? s.Centre() - SamplesOfMs(m->sync_ms) / 2 : s.start;
        const int k = static_cast<int>(std::lround((t - prior) / period));
        if (k < 0 || k >= kConfirmLines) continue;
        if (std::abs(t - (prior + k * period)) > SamplesOfMs(kPriorToleranceMs) + kClockSearchRange * k * period) continue;
        auto& in = fits ? lines : other_lines;
        if (std::find(in.begin(), in.end(), k) != in.end()) continue;
        in.push_back(k);
        (fits ? lengths : other_lengths).push_back(len);
        if (fits) starts.push_back(t);
      }
      // While a picture runs, a header that would end it on a few pulses (band noise at 0 dB
      // gives a pulse of any length on many lines) is confirmed by its syncs' energy as well.
      const bool few = picture_ && static_cast<int>(lines.size()) < kConfirmMatched;
      if (static_cast<int>(lines.size()) >= (p.exact ? kConfirmExact : p.doubtful ? kConfirmDoubtful : kConfirmOneBitOff) &&
          (!few || MatchedConfirms(*m, prior, kConfirmMatched))) {
        // Syncs that all lie on lines the running picture took are that picture's own: the header
        // was read out of its tones (a fade hid its syncs in the leaders).
        if (picture_ && std::all_of(starts.begin(), starts.end(), [&](double t) { return picture_->OnOwnLine(t, SamplesOfMs(kOwnSyncMs)); })) {
          pending_.reset();
          return;
        }
        if (!SyncLengthVariant(*m)) {
          StartPlaced(*m, prior);
          return;
        }
        // Told from the station's variant over all the first lines.
        if (static_cast<double>(store_.End()) < prior + (kConfirmLines + 0.5) * period) return;
        StartPlaced(AsSent(*m, Median(lengths), PeriodMs(lines, starts)), prior);
        return;
      }
      // Weak signals, whose syncs noise breaks into pieces of any length: a header read whole is
      // confirmed by its syncs' energy. (After the syncs of another length where the station sends
      // the mode with shorter syncs: those fill the mode's window only in part.)
      const bool station_sent = HasStationVariant(*m);
      bool matched_checked = false;
      const auto matched_confirms = [&] {
        if (matched_checked) return false;
        matched_checked = true;
        // A header read with a bit wrong or doubtful: by the syncs of nearly all its first lines,
        // and not while a picture runs (whose own syncs would confirm a header of its mode).
        if (p.exact && WellFormed(p.header)) return MatchedConfirms(*m, prior, kConfirmMatched);
        return !picture_ && MatchedConfirms(*m, prior, kConfirmMatchedNear);
      };
      if (!station_sent && matched_confirms()) {
        StartPlaced(*m, prior);
        return;
      }
      // Only syncs of another length, and of one length, over all the first lines (a fade may
      // cut the mode's own syncs short for a line or two): the picture follows them.
      const bool all_lines_in = static_cast<double>(store_.End()) >= prior + (kConfirmLines + 0.5) * period;
      if (lines.empty() && all_lines_in && static_cast<int>(other_lengths.size()) >= kConfirmExact) {
        const double length = Median(other_lengths);
        const auto alike = std::count_if(other_lengths.begin(), other_lengths.end(),
                                         [&](double l) { return std::abs(l - length) <= kSyncLengthSpreadMs; });
        if (alike >= kConfirmOtherLength && (!picture_ || MatchedConfirms(*m, prior, kConfirmMatched))) {
          StartPlaced(*m, prior, length);
          return;
        }
      }
      if (matched_confirms()) {
        StartPlaced(*m, prior);
        return;
      }
    }
    if (static_cast<double>(store_.End()) > p.deadline) {
      // A header no syncs confirmed measured no tuning either (one read out of noise or a carrier
      // may say anything up to the largest offset, and the syncs would be looked for there).
      if (!picture_) {
        offset_.Set(p.offset_before);
        sync_.SetOffsetHz(offset_.Hz());
        comb_.SetOffsetHz(offset_.Hz());  // (the comb would look for faint syncs at the header's tuning)
      }
      pending_.reset();
    }
  }

  // Whether the syncs' energy near their tone stands out on `needed` of mode `m`'s first lines
  // after a header whose first sync is expected at `prior` (once all of them are in).
  bool MatchedConfirms(const SstvMode& m, double prior, int needed) const {
    const double period = SamplesOfMs(m.line_ms), length = SamplesOfMs(m.sync_ms);
    const double last_tol = SamplesOfMs(kPriorToleranceMs) + kClockSearchRange * kConfirmLines * period;
    if (static_cast<double>(store_.End()) < prior + (kConfirmLines - 1) * period + std::max(period, length + last_tol) + 2) return false;
    int found = 0;
    for (int k = 0; k < kConfirmLines; ++k) {
      const double at = prior + k * period, line = at - SamplesOfMs(modes::SyncOffsetMs(m));
      const auto sync = FindMatchedSync(store_, {.predicted = at, .tolerance = SamplesOfMs(kPriorToleranceMs) + kClockSearchRange * (k + 1) * period,
                                                 .length = length, .hz = m.sync_hz + offset_.Hz(), .line_from = line, .line_to = line + period});
      // A running picture's own syncs (a window anywhere over one) confirm no header read out of
      // its tones.
      found += sync && sync->contrast >= kMatchedContrast && sync->share >= kMatchedShare && sync->loudness <= kMatchedLoudest &&
               !(picture_ && picture_->OnOwnLine(sync->start, SamplesOfMs(picture_->Mode().sync_ms + kPriorToleranceMs)));
    }
    return found >= needed;
  }

  // Whether a pulse's middle is a tone (its steady carrier twice as strong as the noise in the
  // band, as a sync's is down to 5 dB SNR in 3 kHz), as a sync is and a dip of band noise (whose
  // short moments may look like some carrier) is not.
  // Whether a pulse lies between stretches of steady leader tone (a header's break).
  bool InLeader(const SyncPulse& p) const {
    const double piece = SamplesOfMs(kLeaderPieceMs);
    for (const double from : {p.start - 4 * piece - SamplesOfMs(2), p.end + SamplesOfMs(2)})
      for (int i = 0; i < 4; ++i) {
        const double a = from + i * piece;
        if (!store_.Holds(a, a + piece) || std::abs(store_.HzOver(a, a + piece) - offset_.Hz() - modes::kLeaderHz) > kLeaderSpreadHz)
          return false;
      }
    return true;
  }

  // Whether a pulse is a sync: a steady tone (ToneLike), or one whose band power lies near the
  // sync tone over its whole length, as a sync's does through flutter or beside a carrier, whose
  // envelopes are not steady (band noise that dips there for a few milliseconds spreads wider).
  bool SyncLike(const SyncPulse& p, bool narrow) const {
    if (ToneLike(p)) return true;
    const double tone = (narrow ? modes::kNarrowSyncHz : modes::kSyncHz) + offset_.Hz();
    return store_.Holds(p.start, p.end) && store_.ShareNear(p.start, p.end, tone) >= kSyncShareNear;
  }

  bool ToneLike(const SyncPulse& p) const {
    SnrMeter meter(front_.NoiseBandwidthHz());
    double power = 0;
    int n = 0;
    const double q = (p.end - p.start) / 4;
    for (auto k = static_cast<std::int64_t>(std::ceil(p.start + q)); k <= static_cast<std::int64_t>(p.end - q); ++k)
      if (k >= store_.Begin() && k < store_.End()) meter.AddPower(store_.Power(k)), power += store_.Power(k), ++n;
    return n > 0 && power / n - meter.NoisePower() >= kToneOverNoise * meter.NoisePower();
  }

  // The AVT start header: white from its onset to the first scan (a picture's or a chart's white
  // does not last that long), found after its own code, or at once after the station's.
  bool TryAvt(const SstvMode& m) {
    const Pending& p = *pending_;
    const bool station = IsStationVariant(m);
    const double from = p.header.end, until = from + SamplesOfMs(station ? kStationAvtOnsetMs : kAvtSearchMs);
    const double need = SamplesOfMs(kAvtWhiteMs), header = SamplesOfMs(m.start_tone_ms);
    const double last = static_cast<double>(store_.End()) - 1;
    // After the station's code, a Scottie DX picture shows by its first line's sync.
    if (station) {
      if (from + SamplesOfMs(kScottieDxSyncMs + kScottieDxSyncToleranceMs + 10) > last) return false;
      for (const SyncPulse& s : search_.Since(from))
        if (std::abs(s.start - from - SamplesOfMs(kScottieDxSyncMs)) < SamplesOfMs(kScottieDxSyncToleranceMs)) return false;
    }
    // Static crashes (samples far over the stretch's median power) are left out of the white's
    // readings: one drags a 50 ms mean far below white.
    const double end = std::min(last, until + header);
    float ceiling = std::numeric_limits<float>::infinity();
    if (end > from) {
      const float over = kAvtCrashOverMedian * MedianPower(store_, from, end);
      for (auto k = static_cast<std::int64_t>(from); k <= static_cast<std::int64_t>(end); ++k)
        if (store_.Power(k) > over) {
          ceiling = over;
          break;
        }
    }
    const auto white_over = [&](double a, double b) { return store_.HzOverQuiet(a, b, ceiling) - offset_.Hz() > kAvtWhiteHz; };
    for (double x = from; x < until && x + header < last; x += 2) {
      if (!white_over(x, x + need)) continue;
      // The onset: where the stop bit's 1200 Hz gives way to white, half-way between.
      double onset = x;
      const double mid = (modes::kSyncHz + modes::kWhiteHz) / 2 + offset_.Hz();
      for (double y = x + need / 2; y > x - need / 2 && y > from; y -= 0.25)
        if (store_.HzOver(y - 3, y + 3) < mid) {
          onset = y;
          break;
        }
      if (station && onset > until) return false;
      int spans = 0, white = 0;
      for (double y = onset + need / 4; y + need < onset + header; y += need, ++spans)
        white += white_over(y, y + need);
      if (white < kAvtWhiteShare * spans) continue;
      StartPlaced(m, onset + header);
      picture_->MeasureTone(onset + need / 2, onset + header - need / 2);
      return true;
    }
    return false;
  }

  PictureSetup Setup(const SstvMode& m) const {
    return {.mode = &m, .vis = -1, .placed = false, .origin = 0, .start = 0, .first_line = 0,
            .clock_ppm = options_.clock_ppm, .straighten = options_.straighten, .offset_hz = offset_.Hz(),
            .sync_ms = 0, .levels = options_.levels};
  }

  // `sync_ms`: the length of the syncs as they come when it is not the mode's (0: the mode's).
  void StartPlaced(const SstvMode& m, double prior, double sync_ms = 0) {
    const VisHeader h = pending_->header;
    pending_.reset();
    if (ReadOutOfPicture(h)) return;
    const auto pulses = SearchOf(m).Since(h.end);
    // A new header ends the picture before it.
    if (picture_) {
      picture_->End(h.start, false);
      EndPicture();
    }
    offset_.Set(h.offset_hz);
    SetSyncOffset(offset_.Hz());
    PictureSetup s = Setup(m);
    // The code as read (the station's AVT comes after another mode's), or the mode's own when it
    // was read with a wrong bit.
    const bool own = std::popcount(static_cast<unsigned>(modes::VisByte(m) ^ h.byte)) <= 1;
    s.vis = own ? m.vis : (h.byte & 0x7f), s.placed = true, s.origin = prior, s.start = h.start, s.sync_ms = sync_ms;
    picture_ = std::make_unique<Picture>(s, held_, store_, front_);
    for (const SyncPulse& p : pulses) picture_->AddPulse(p);
  }

  // A picture found from its syncs: numbered from the earliest sync still held that lies on the
  // matched line timing.
  // A picture found by the comb: its matched lines as syncs of the mode's length.
  // Each of its lines is held against the rest of that line as well (a steady tone near the sync
  // tone, before a notch takes it out, fills the comb's windows and the line alike).
  void LockFaint(const CombMatch& c) {
    ModeMatch match{.mode = c.mode, .syncs = {}, .lines = {}};
    const double period = SamplesOfMs(c.mode->line_ms);
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      LineFit one(period, kClockSearchRange);
      one.SetPrior(c.starts[i]);
      if (const auto p = MatchedAt(*c.mode, one, 0)) match.syncs.push_back(*p), match.lines.push_back(c.lines[i]);
    }
    if (static_cast<int>(match.syncs.size()) < kFaintLinesNeeded) return;
    const int first = match.lines.front();
    for (int& l : match.lines) l -= first;
    match.mode = ByLayout(match);
    Lock(match, true);
  }

  // The mode the matched lines' layout names among those of their period: the Robot colour mode
  // whose gaps before the colour difference alternate between 1500 and 2300 Hz from line to line,
  // or the grey one where they do not (at 0 dB and below the syncs' length tells neither); the
  // match's own where no such pair has its period.
  const SstvMode* ByLayout(const ModeMatch& match) const {
    const SstvMode *colour = nullptr, *grey = nullptr;
    for (const SstvMode* m : SyncedModes(options_, false)) {
      if (std::abs(m->line_ms - match.mode->line_ms) > kSameLineShare * m->line_ms || IsStationVariant(*m)) continue;
      if (m->layout == modes::SstvLayout::kRobotColour && !m->chroma_every_line && !colour) colour = m;
      if (m->layout == modes::SstvLayout::kRobotGrey && !grey) grey = m;
    }
    if (!colour || !grey || (match.mode != colour && match.mode != grey)) return match.mode;
    const modes::LineSegment gap = modes::LineSegments(*colour, 0)[3];  // (a copy: the list is a temporary)
    // Per line, where its gap would lie: the 1500 Hz energy's lead over the 2300 Hz energy's (-1..1).
    std::vector<std::pair<int, double>> lead;
    for (std::size_t i = 0; i < match.syncs.size(); ++i) {
      // The line's start placed again with the colour mode's sync length.
      LineFit one(SamplesOfMs(colour->line_ms), kClockSearchRange);
      one.SetPrior(match.syncs[i].start);
      const auto own = MatchedAt(*colour, one, 0);
      const double a = (own ? own->start : match.syncs[i].start) + SamplesOfMs(gap.start_ms), b = a + SamplesOfMs(kGapLookMs);
      if (!store_.Holds(a, b)) return match.mode;
      const double low = store_.PowerNear(a, b, modes::kBlackHz + offset_.Hz()), high = store_.PowerNear(a, b, modes::kWhiteHz + offset_.Hz());
      lead.emplace_back(match.lines[i], (low - high) / std::max(low + high, 1e-30));
    }
    // Alternation between neighbouring lines (a grey picture's steady column cancels).
    double sum = 0;
    int pairs = 0;
    for (std::size_t i = 0; i + 1 < lead.size(); ++i)
      if (lead[i + 1].first == lead[i].first + 1)
        sum += (lead[i].first % 2 == 0 ? 1 : -1) * (lead[i].second - lead[i + 1].second) / 2, ++pairs;
    if (pairs < kFaintLinesNeeded / 2) return match.mode;
    return std::abs(sum) >= kAlternatingShare * pairs ? colour : grey;
  }

  // Whether line `k` of a fit holds a sync by its energy near the sync tone (FindMatchedSync).
  std::optional<SyncPulse> MatchedAt(const SstvMode& m, const LineFit& fit, int k) const {
    const double at = fit.Predict(k), length = SamplesOfMs(m.sync_ms), line = at - SamplesOfMs(modes::SyncOffsetMs(m));
    const auto sync = FindMatchedSync(store_, {.predicted = at, .tolerance = SamplesOfMs(kWalkBackToleranceMs), .length = length,
                                               .hz = m.sync_hz + offset_.Hz(), .line_from = line, .line_to = line + fit.Period()});
    if (!sync || sync->contrast < kMatchedContrast || sync->share < kMatchedShare || sync->loudness > kMatchedLoudest) return std::nullopt;
    return SyncPulse{.start = sync->start, .end = sync->start + length, .hz = m.sync_hz + offset_.Hz()};
  }

  // Whether the sync tone goes on past a sync's length (a header's 30 ms start bit), as after a
  // line sync it does not.
  bool ToneGoesOn(const SyncPulse& p) const {
    const double a = p.end + SamplesOfMs(1), b = p.end + SamplesOfMs(kToneGoesOnMs);
    return store_.Holds(a, b) && store_.ShareNear(a, b, modes::kSyncHz + offset_.Hz()) >= kToneGoesOnShare;
  }

  // `faint`: found by the comb; the lines before are walked back over by their syncs' energy
  // where no pulse came.
  void Lock(const ModeMatch& match, bool faint = false) {
    const SstvMode& m = *match.mode;
    const double period = SamplesOfMs(m.line_ms);
    LineFit fit(period, kClockSearchRange);
    // The picture begins after a header's break that the match took for a sync.
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < match.syncs.size(); ++i)
      if (InLeader(match.syncs[i])) from = i + 1;
    for (std::size_t i = from; i < match.syncs.size(); ++i)
      fit.Add(match.lines[i] - match.lines[from], match.syncs[i].Centre() - SamplesOfMs(m.sync_ms) / 2);
    const bool after_header = from > 0;
    // Back over the held pulses, as long as they keep to the line. One found across a gap of more
    // than a few lines (a fade) counts once another follows it within a few lines: alone it is
    // as likely a crash, and would begin the picture lines early.
    int earliest = 0, misses = 0, lone = 0, since_lone = 0;
    ModeSearch& search = SearchOf(m);
    const auto held = search.Since(static_cast<double>(store_.Begin()) + period);
    // A fade may take a few seconds' syncs.
    const int most_misses = std::max(kWalkBackMisses, static_cast<int>(kWalkBackFadeMs / m.line_ms));
    // Found by the comb where pulses came on most of its lines after all, the pulses alone lead back
    // (their energy alone would take a header's tones for a line or two).
    if (faint) {
      int pulsed = 0;
      for (std::size_t i = 0; i < match.syncs.size(); ++i)
        for (const SyncPulse& p : held)
          if (SyncLengthFits(p, m) && std::abs(p.Centre() - SamplesOfMs(m.sync_ms) / 2 - fit.Predict(match.lines[i] - match.lines[from])) < SamplesOfMs(kWalkBackToleranceMs)) {
            ++pulsed;
            break;
          }
      faint = 2 * pulsed < static_cast<int>(match.syncs.size());
    }
    for (int k = -1; !after_header && misses <= most_misses && fit.Predict(k) > static_cast<double>(store_.Begin()) + period; --k) {
      bool found = false, header = false;
      for (const SyncPulse& p : held) {
        const double t = p.Centre() - SamplesOfMs(m.sync_ms) / 2;
        if (!SyncLengthFits(p, m) || std::abs(t - fit.Predict(k)) >= SamplesOfMs(2.0)) continue;
        // A header's break between its two leaders lies at the sync tone too: the picture
        // begins after it.
        if (InLeader(p)) header = true;
        else found = true;
      }
      if (faint && !found && !header)
        if (const auto p = MatchedAt(m, fit, k)) (InLeader(*p) || ToneGoesOn(*p) ? header : found) = true;
      if (header) break;
      if (found && (lone != 0 || misses <= kWalkBackMisses)) {
        earliest = k, misses = 0, lone = 0;
      } else if (found) {
        lone = k, since_lone = 0, ++misses;
      } else {
        ++misses;
        if (lone != 0 && ++since_lone > kWalkBackMisses) lone = 0;
      }
    }
    PictureSetup s = Setup(m);
    int first = 0;
    if (m.layout == modes::SstvLayout::kRobotColour && !m.chroma_every_line) {
      // The separator before the colour difference: 1500 Hz on even lines, 2300 Hz on odd.
      const auto seg = modes::LineSegments(m, 0);
      const auto& sep = seg[3];
      int even = 0, odd = 0;
      for (int k = earliest; k <= 0; ++k) {
        const double a = fit.Predict(k) + SamplesOfMs(sep.start_ms), b = a + SamplesOfMs(sep.length_ms);
        if (!store_.Holds(a, b)) continue;
        ((store_.HzOver(a, b) - offset_.Hz() < modes::kLeaderHz) == ((k - earliest) % 2 == 0) ? even : odd)++;
      }
      first = even >= odd ? 0 : 1;
    }
    s.first_line = first;
    s.origin = fit.Predict(earliest - first);
    s.start = fit.Predict(earliest) - SamplesOfMs(modes::SyncOffsetMs(m));
    picture_ = std::make_unique<Picture>(s, held_, store_, front_);
    for (const SyncPulse& p : search.Since(fit.Predict(earliest) - SamplesOfMs(5))) picture_->AddPulse(p);
  }

  double Seconds(double position) const { return position / kWorkingRateHz - front_.BandDelaySeconds(); }

  DecodeListener& listener_;
  // A picture's end waits for the FSK ID after it (or a new picture, or the stream's end).
  HeldEnds held_{listener_, [this](const PictureEnd& e) { return ReadFskId(store_, EndPosition(e), offset_.Hz()); }};
  SstvOptions options_;
  const FrontEnd& front_;
  SampleStore store_;
  SyncDetector sync_, narrow_sync_;
  VisDetector vis_;
  FskBreakDetector narrow_vis_;
  ModeSearch search_, narrow_search_;
  const SstvMode* forced_;
  SyncComb comb_{SyncedModes(options_, false)};
  TuningOffset offset_;
  ToneGate gate_{kWorkingRateHz};
  SyncFrequency sync_hz_;
  CarrierNotch notch_{kWorkingRateHz};
  std::complex<float> last_z_{};
  Chunk chunk_;
  std::optional<Pending> pending_;
  std::unique_ptr<Picture> picture_;
};

// AddState names every member that holds state: a member added (here or in a part held by value)
// changes this size, and belongs in AddState (or, as scratch, in a word there) before the size is
// brought up to date.
static_assert(sizeof(SstvDecoder) == 13488);

}  // namespace

std::unique_ptr<BandDecoder> MakeSstvBandDecoder(const FrontEnd& front, DecodeListener& listener, const SstvOptions& options) {
  return std::make_unique<SstvDecoder>(front, listener, options);
}

std::unique_ptr<StreamDecoder> MakeSstvDecoder(double sample_rate, DecodeListener& listener, const SstvOptions& options) {
  auto shared = std::make_unique<SharedFrontEnd>(sample_rate, kSstvSmoothingSamples, kSstvBlockSamples);
  shared->Add(MakeSstvBandDecoder(shared->Front(), listener, options));
  return shared;
}

}  // namespace morvik::decode
