/*
 * Builds test recordings in two ways. Short ones are assembled in memory: each picture is
 * synthesised, its position noted by Place, and white noise added over the finished whole. Long
 * ones are streamed to a WAV file in blocks, with BandNoise as the background and pictures mixed
 * in one at a time. BandNoise makes one sample per call of State::Next, which adds the current
 * scene to fading noise and filters the sum; all its randomness comes from one seeded generator,
 * so the order of draws is part of the output.
 */
#include "support/sstv_recordings.h"

#include <complex>  // before liquid.h, so that its complex type is std::complex
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "support/audio.h"
#include "support/channel.h"
#include "support/colour_test_card.h"

namespace morvik::test {
namespace {

// An empty std::function selects the test card.
RgbImage PictureFor(const std::function<RgbImage(ColourMode)>& picture, ColourMode mode) {
  return picture ? picture(mode) : MakeColourTestCard(mode).picture;
}

// Clears the lead-in, tail and partway start because the callers place the signal themselves; left
// in, they would add to the gaps. EnteredPartway sets its own values afterwards.
ColourSignalOptions SignalOptions(const RecordingOptions& o) {
  ColourSignalOptions s = o.signal;
  s.sample_rate = o.sample_rate;
  s.lead_in_seconds = 0;
  s.tail_seconds = 0;
  s.start_fraction = 0;
  s.start_offset_seconds = 0;
  return s;
}

void AppendSilence(std::vector<float>& samples, int rate, double seconds) {
  samples.resize(samples.size() + static_cast<std::size_t>(std::llround(seconds * rate)), 0.0f);
}

// Shifts the signal's own times to the recording's clock. A negative vis_start means no header and
// must stay -1 rather than be shifted into a plausible time. The initialisers follow the field
// order of PlacedPicture.
PlacedPicture Place(const ColourSignal& s, double offset, RgbImage sent) {
  return {s.mode,
          s.vis_start < 0 ? -1 : offset + s.vis_start,
          offset + s.picture_start,
          offset + s.end,
          s.first_whole_line,
          s.end_line,
          std::move(sent)};
}

}  // namespace

SstvRecording MultiPictureRecording(const std::vector<ColourMode>& modes, const RecordingOptions& o) {
  SstvRecording out;
  out.sample_rate = o.sample_rate;
  AppendSilence(out.samples, o.sample_rate, o.gap_seconds);
  for (ColourMode mode : modes) {
    RgbImage picture = PictureFor(o.picture, mode);
    const ColourSignal s = MakeColourSignal(mode, picture, SignalOptions(o));
    // Taken from the sample count, before the signal is appended, so rounding of gap lengths never
    // adds up to an error in later positions.
    const double offset = static_cast<double>(out.samples.size()) / o.sample_rate;
    out.samples.insert(out.samples.end(), s.samples.begin(), s.samples.end());
    // The picture is moved away only here, after the signal has been made from it.
    out.pictures.push_back(Place(s, offset, std::move(picture)));
    AppendSilence(out.samples, o.sample_rate, o.gap_seconds);
  }
  // Added once after everything is in place, so gaps and pictures share one noise floor. A value
  // of 0 or below adds none.
  if (o.snr_db > 0) AddWhiteNoise(out.samples, o.sample_rate, o.snr_db, o.seed);
  return out;
}

const std::vector<ColourMode>& SixMinuteModeMix() {
  static const std::vector<ColourMode> mix = {ColourMode::kRobot36, ColourMode::kMartin1, ColourMode::kPd90,
                                              ColourMode::kScottie2, ColourMode::kRobotBw8};
  return mix;
}

SstvRecording EnteredPartway(ColourMode mode, double fraction, const RecordingOptions& o) {
  SstvRecording out;
  out.sample_rate = o.sample_rate;
  ColourSignalOptions so = SignalOptions(o);
  so.start_fraction = fraction;
  // A third of a line keeps the first sample off a line start, so a decoder cannot take the
  // recording's beginning for one.
  so.start_offset_seconds = ColourModeOf(mode).line_seconds / 3;
  so.tail_seconds = o.gap_seconds;
  RgbImage picture = PictureFor(o.picture, mode);
  const ColourSignal s = MakeColourSignal(mode, picture, so);
  out.samples = s.samples;
  out.pictures.push_back(Place(s, 0, std::move(picture)));
  if (o.snr_db > 0) AddWhiteNoise(out.samples, o.sample_rate, o.snr_db, o.seed);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Band audio.

namespace {

constexpr double kBandLowHz = 250, kBandHighHz = 2900;  // an SSB receiver's audio passband
constexpr double kNoiseRms = 0.12;                      // about -18 dBFS of band noise
constexpr double kFadeStepSeconds = 0.5, kFadeSeconds = 2.0, kFadeLowDb = -8, kFadeHighDb = 4;
constexpr double kCrashesPerSecond = 0.5, kClicksPerSecond = 2;
constexpr double kSyllableMinSeconds = 0.12, kSyllableMaxSeconds = 0.30;
constexpr double kRampSeconds = 0.005;  // keying and carrier edges
constexpr double kGlottalHz = 400;
// Gains that bring vowels to about unit RMS (fricatives about half).
constexpr double kGlottalGain = 21, kSpeechGain = 3;

// A two-pole resonator (a formant), unity gain at its peak roughly.
struct Resonator {
  double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
  // Places the pole pair at radius r and the angle of hz. A positive bandwidth keeps r below 1, so
  // the ringing dies out: 80 Hz at 11025 samples a second gives r of about 0.977. The past outputs
  // y1 and y2 are kept, so a new syllable continues from the old ringing.
  void Set(double hz, double bandwidth_hz, int rate) {
    const double r = std::exp(-M_PI * bandwidth_hz / rate);
    a1 = 2 * r * std::cos(2 * M_PI * hz / rate);
    a2 = -r * r;
    gain = 1 - r;
  }
  double Step(double x) {
    const double y = gain * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

enum class Scene { kQuiet, kSpeech, kTelegraphy, kCarrier };

}  // namespace

// Everything that must survive from one sample to the next. The remaining times start at 0, so the
// first use of each draws fresh values; phase is shared by the telegraphy and carrier scenes.
struct BandNoise::State {
  int rate;
  std::mt19937 random;
  std::normal_distribution<double> gauss{0.0, 1.0};
  std::uniform_real_distribution<double> uniform{0.0, 1.0};
  iirfilt_rrrf high_pass = nullptr, low_pass = nullptr;
  double noise_sigma = 0;

  double fade_db = 0, fade_target_db = 0, fade_left = 0;
  double crash_amplitude = 0, crash_decay = 0;

  Scene scene = Scene::kQuiet;
  double scene_left = 0, scene_elapsed = 0, scene_gain = 0;
  double phase = 0, hz = 0, drift = 0;

  // Speech: pitch, syllables, formants.
  double base_pitch_hz = 120, pitch_hz = 120, pitch_phase = 0, syllable_left = 0, syllable_length = 1, pause = 0;
  Resonator formants[3];
  double glottis = 0, glottal_pole = 0;
  bool voiceless = false;
  // Telegraphy: the current element, on or off, and its remaining time.
  bool key_down = false;
  double element_left = 0, dot_seconds = 0.06, key_level = 0;

  double U(double lo, double hi) { return lo + (hi - lo) * uniform(random); }
  // Asked once per sample, this gives per_second events a second on average: 0.5 a second at 11025
  // is a chance of about 1 in 22050.
  bool Chance(double per_second) { return uniform(random) < per_second / rate; }

  // The thresholds are cumulative: 40 % quiet, 30 % speech, 15 % telegraphy, 15 % carrier. Adding,
  // removing or reordering a draw changes all later audio for the same seed.
  void NextScene() {
    const double pick = uniform(random);
    scene_elapsed = 0;
    const double level_db = U(0, 15);  // foreground above the noise, short of clipping
    // 0 to 15 dB gives a gain from 0.12 to about 0.67.
    scene_gain = kNoiseRms * std::pow(10.0, level_db / 20);
    if (pick < 0.4) {
      scene = Scene::kQuiet, scene_left = U(2, 30);
    } else if (pick < 0.7) {
      scene = Scene::kSpeech, scene_left = U(5, 60), base_pitch_hz = U(90, 220), syllable_left = 0;
    } else if (pick < 0.85) {
      // The dot lasts from 0.1 s down to 0.04 s, well above the 5 ms keying ramp, so each element
      // reaches full level.
      scene = Scene::kTelegraphy, scene_left = U(5, 40), hz = U(400, 1000), dot_seconds = 1.2 / U(12, 30);
      element_left = 0;
    } else {
      scene = Scene::kCarrier, scene_left = U(1, 8), hz = U(300, 2700), drift = U(-5, 5);
    }
  }

  void NextSyllable() {
    syllable_length = syllable_left = U(kSyllableMinSeconds, kSyllableMaxSeconds);
    // Drawn now but played after this syllable, when Speech finds syllable_left used up.
    pause = uniform(random) < 0.25 ? U(0.1, 0.6) : 0;  // between words
    voiceless = uniform(random) < 0.2;
    pitch_hz = base_pitch_hz * U(0.85, 1.2);  // intonation
    formants[0].Set(U(300, 800), 80, rate);
    formants[1].Set(U(900, 2300), 120, rate);
    formants[2].Set(U(2300, 3000), 200, rate);
  }

  // Plays a syllable, then its pause, then draws the next. The excitation, noise or pulses, passes
  // through the three formants in parallel and their sum is shaped by the envelope.
  double Speech() {
    if (syllable_left <= 0) {
      if (pause > 0) {
        pause -= 1.0 / rate;
        return 0;
      }
      NextSyllable();
    }
    syllable_left -= 1.0 / rate;
    // Half a sine over the syllable: 0 at its start, 1 halfway, back to 0 at its end, so syllables
    // join without a step.
    const double envelope = std::sin(M_PI * (1 - syllable_left / syllable_length));
    double excitation;
    if (voiceless) {
      excitation = gauss(random) * 0.7;  // fricatives, quieter than vowels
    } else {
      // A glottal pulse train.
      pitch_phase += pitch_hz / rate;
      double pulse = 0;
      if (pitch_phase >= 1) {
        // Subtracting 1 keeps the fraction, so the pitch is right on average though pulses fall on
        // whole samples: 120 Hz at 11025 needs one every 91.875.
        pitch_phase -= 1;
        pulse = 1.0;
      }
      // The glottal pulse's falling spectrum with the lips' rise: -6 dB an octave.
      glottis += glottal_pole * (pulse - glottis);
      excitation = glottis * kGlottalGain;
    }
    double y = 0;
    for (auto& f : formants) y += f.Step(excitation);
    return y * envelope * kSpeechGain;
  }

  double Telegraphy() {
    if (element_left <= 0) {
      key_down = !key_down;
      if (key_down) element_left = dot_seconds * (uniform(random) < 0.5 ? 1 : 3);
      else element_left = dot_seconds * (uniform(random) < 0.7 ? 1 : (uniform(random) < 0.7 ? 3 : 7));
    }
    element_left -= 1.0 / rate;
    const double step = 1.0 / (kRampSeconds * rate);
    key_level = std::clamp(key_level + (key_down ? step : -step), 0.0, 1.0);
    // The phase runs on while the key is up, so only key_level shapes the edges.
    phase += 2 * M_PI * hz / rate;
    return key_level * std::sin(phase);
  }

  double Carrier() {
    hz += drift / rate;
    phase += 2 * M_PI * hz / rate;
    // Ramps up from the scene's start and down to its end; Next must update both scene times
    // before calling this.
    const double edge = std::min({1.0, scene_left / kRampSeconds, scene_elapsed / kRampSeconds});
    return edge * std::sin(phase);
  }

  float Next() {
    // Slow fading of the band noise.
    if ((fade_left -= 1.0 / rate) <= 0) fade_target_db = U(kFadeLowDb, kFadeHighDb), fade_left = kFadeStepSeconds;
    // Moves towards the target with a time constant of 2 s while targets change every 0.5 s, so
    // the level wanders without jumps.
    fade_db += (fade_target_db - fade_db) / (kFadeSeconds * rate);
    // Static crashes: decaying noise bursts through the receiver's passband.
    if (Chance(kCrashesPerSecond)) crash_amplitude = U(1, 8), crash_decay = std::exp(-1.0 / (U(0.005, 0.05) * rate));
    double x = noise_sigma * (std::pow(10.0, fade_db / 20) + crash_amplitude) * gauss(random);
    crash_amplitude *= crash_decay;
    scene_elapsed += 1.0 / rate;
    // Must come before the switch, so that a new scene sounds from its first sample with its own
    // values.
    if ((scene_left -= 1.0 / rate) <= 0) NextScene();
    switch (scene) {
      case Scene::kQuiet: break;
      case Scene::kSpeech: x += scene_gain * Speech(); break;
      case Scene::kTelegraphy: x += scene_gain * Telegraphy(); break;
      case Scene::kCarrier: x += scene_gain * Carrier(); break;
    }
    // One subtraction a sample is enough while hz is below the sample rate.
    if (phase > 2 * M_PI) phase -= 2 * M_PI;
    // Everything but the clicks comes through the receiver's passband.
    float in = static_cast<float>(x), y;
    iirfilt_rrrf_execute(high_pass, in, &y);
    // Filters in place: the high-pass output is the low-pass input.
    iirfilt_rrrf_execute(low_pass, y, &y);
    double out = y;
    if (Chance(kClicksPerSecond)) out += U(-0.9, 0.9);  // clicks, straight through
    return static_cast<float>(std::clamp(out, -1.0, 1.0));
  }
};

BandNoise::BandNoise(int sample_rate, std::uint32_t seed) : s_(std::make_unique<State>()) {
  s_->rate = sample_rate;
  s_->random.seed(seed);
  const double nyquist = sample_rate / 2.0;
  // liquid takes cutoffs as a fraction of the sample rate, hence the division.
  s_->high_pass = iirfilt_rrrf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_HIGHPASS, LIQUID_IIRDES_SOS, 4,
                                                static_cast<float>(kBandLowHz / sample_rate), 0.0f, 1.0f, 60.0f);
  // The cutoff must stay below half the sample rate: at 6000 samples a second it becomes 2700 Hz
  // instead of 2900.
  const double high_hz = std::min(kBandHighHz, 0.45 * sample_rate);
  s_->low_pass = iirfilt_rrrf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS, 4,
                                               static_cast<float>(high_hz / sample_rate), 0.0f, 1.0f, 60.0f);
  // White noise keeps the band's share of its power.
  const double band = high_hz - kBandLowHz;
  // The filters keep about band / nyquist of the power, so the source is made louder to leave
  // kNoiseRms. At 11025 that share is 0.48 and sigma about 0.173.
  s_->noise_sigma = kNoiseRms / std::sqrt(band / nyquist);
  s_->glottal_pole = 1 - std::exp(-2 * M_PI * kGlottalHz / sample_rate);
  // Needs the seeded generator, so it follows the seeding.
  s_->NextScene();
}

// The filters are C objects that the unique_ptr to State does not release.
BandNoise::~BandNoise() {
  iirfilt_rrrf_destroy(s_->high_pass);
  iirfilt_rrrf_destroy(s_->low_pass);
}

// State carries over between calls, so the block size does not affect the audio: two reads of 100
// equal one of 200.
void BandNoise::Read(float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = s_->Next();
}

int BandNoise::SampleRate() const { return s_->rate; }

bool WriteBandNoiseWav(const std::filesystem::path& file, int sample_rate, double seconds, std::uint32_t seed) {
  WavWriter wav(file.string(), sample_rate);
  if (!wav.ok()) return false;
  BandNoise noise(sample_rate, seed);
  std::vector<float> block(65536);
  auto left = static_cast<std::size_t>(std::llround(seconds * sample_rate));
  while (left > 0) {
    const std::size_t n = std::min(left, block.size());
    noise.Read(block.data(), n);
    if (!wav.Write(block.data(), n)) return false;
    left -= n;
  }
  // A failure on closing counts as a failed write too.
  return wav.Close();
}

std::optional<std::vector<PlacedPicture>> WriteBandRecordingWav(const std::filesystem::path& file,
                                                                const BandRecordingOptions& o) {
  WavWriter wav(file.string(), o.sample_rate);
  if (!wav.ok()) return std::nullopt;
  BandNoise noise(o.sample_rate, o.seed);
  ColourSignalOptions so = o.signal;
  so.sample_rate = o.sample_rate;
  so.lead_in_seconds = so.tail_seconds = 0;
  so.start_fraction = so.start_offset_seconds = 0;
  // Tones of amplitude A carry A^2 / 2; the noise is scaled to that over the SNR.
  const double noise_gain = std::sqrt(so.amplitude * so.amplitude / 2 * std::pow(10.0, -o.snr_db / 10)) / kNoiseRms;

  std::vector<PlacedPicture> placed;
  std::vector<float> picture;  // the picture being mixed in, from sample `picture_at`
  std::size_t picture_at = 0, next = 0;
  std::vector<float> block(65536);
  const auto total = static_cast<std::size_t>(std::llround(o.seconds * o.sample_rate));
  for (std::size_t at = 0; at < total;) {
    const std::size_t n = std::min(block.size(), total - at);
    noise.Read(block.data(), n);
    // Scaled before mixing, so the pictures keep their amplitude.
    for (std::size_t i = 0; i < n; ++i) block[i] *= static_cast<float>(noise_gain);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t t = at + i;
      // A picture starts only when none is playing. One that falls due earlier waits for the
      // other's end, and a start beyond the recording is never placed.
      if (picture.empty() && next < o.pictures.size() &&
          t >= static_cast<std::size_t>(std::llround(o.pictures[next].start_seconds * o.sample_rate))) {
        const ColourMode mode = o.pictures[next++].mode;
        RgbImage sent = PictureFor(o.picture, mode);
        ColourSignal s = MakeColourSignal(mode, sent, so);
        // Uses the sample where the picture really begins, not the requested time. The end may lie
        // past the recording when the last picture is cut off.
        placed.push_back(Place(s, static_cast<double>(t) / o.sample_rate, std::move(sent)));
        picture = std::move(s.samples);
        picture_at = t;
      }
      if (!picture.empty()) {
        // Both indices count from the start of the recording, so a picture can start anywhere in a
        // block and run on through later ones.
        block[i] = std::clamp(block[i] + picture[t - picture_at], -1.0f, 1.0f);
        // Emptying the buffer after the last sample is what lets the next picture begin.
        if (t - picture_at + 1 == picture.size()) picture.clear();
      }
    }
    if (!wav.Write(block.data(), n)) return std::nullopt;
    at += n;
  }
  if (!wav.Close()) return std::nullopt;
  return placed;
}

}  // namespace morvik::test
