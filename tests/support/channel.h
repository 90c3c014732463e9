#pragma once
// Recording conditions applied to a generator's clean recording: white noise at a signal-to-noise
// ratio measured in a 3 kHz band, a sound card whose sample clock runs fast or slow, a receiver
// tuned a little off (the whole signal shifted in frequency), and the short-wave path: two-path
// Rayleigh fading, deep fades, static crashes and a neighbour's carrier. Every function works on
// any float signal at any sample rate, and the random ones are fixed by their seed.
#include <cstdint>
#include <string>
#include <vector>

namespace morvik::test {

constexpr double kNoiseBandHz = 3000.0;

// Mean power of the signal where it is on: the 10 ms blocks within 20 dB of the loudest one.
double SignalPower(const std::vector<float>& samples, int sample_rate);

// Adds white Gaussian noise whose power in a 3 kHz band is the signal's power over 10^(snr/10);
// the result is scaled down where needed so that no sample clips in a 16-bit file.
void AddWhiteNoise(std::vector<float>& samples, int sample_rate, double snr_db, std::uint32_t seed);
// The same against a given signal power (a faded signal's noise is stated against its mean).
void AddWhiteNoise(std::vector<float>& samples, int sample_rate, double snr_db, double signal_power,
                   std::uint32_t seed);

// What a sound card records when its true sample rate is the nominal rate times
// (1 + ppm / 10^6): the signal lasts that much longer (ppm > 0) in samples at the nominal rate.
std::vector<float> WithClockError(const std::vector<float>& samples, double ppm);

// Every frequency of the signal moved by `hz`, timing unchanged.
std::vector<float> Shifted(const std::vector<float>& samples, int sample_rate, double hz);

// ---- short-wave path ----

// A Watterson two-path channel: two paths of equal mean power, `delay_ms` apart, each with its
// own complex Gaussian gain whose Doppler spectrum is Gaussian with a spread (twice its standard
// deviation) of `doppler_spread_hz`. The sum fades with a Rayleigh envelope.
struct HfPaths {
  double delay_ms = 0.0;
  double doppler_spread_hz = 0.0;
};
constexpr HfPaths kItuGood{0.5, 0.1};
constexpr HfPaths kItuModerate{1.0, 0.5};
constexpr HfPaths kItuPoor{2.0, 1.0};
// The ITU "flutter" path: auroral and trans-equatorial, a Doppler spread that smears every tone.
constexpr HfPaths kItuFlutter{0.5, 10.0};

// The signal through the two paths; same length and timing (the first path has no delay).
// Each path's gain has a mean power of exactly 1/2 over the signal's length, so the mean power
// is kept up to the paths' chance interference.
std::vector<float> ThroughHfPaths(const std::vector<float>& samples, int sample_rate, const HfPaths& paths,
                                  std::uint32_t seed);

// A deep fade: the signal drops by `depth_db` over `ramp_seconds` before `start_seconds`, stays
// down for `seconds` and comes back over `ramp_seconds` (level straight in decibels).
void AddDeepFade(std::vector<float>& samples, int sample_rate, double start_seconds, double seconds,
                 double depth_db = 40.0, double ramp_seconds = 0.2);

// Static crashes: bursts of noise in the 300-3000 Hz band at random instants (`per_second` on
// average), each rising in half a millisecond and dying away with a time constant of 2 to 20 ms;
// a burst's peak power in the band lies 0 to 6 dB below `peak_db` over `signal_power`.
// Where the sum passes full scale it is clipped, as a receiver's audio would be.
void AddStaticCrashes(std::vector<float>& samples, int sample_rate, double signal_power, double per_second,
                      double peak_db, std::uint32_t seed);
// The same, the bursts' instants only within [from_seconds, to_seconds).
void AddStaticCrashes(std::vector<float>& samples, int sample_rate, double signal_power, double per_second,
                      double peak_db, std::uint32_t seed, double from_seconds, double to_seconds);

// A steady carrier of `hz` whose power is `level_db` over `signal_power`.
void AddCarrier(std::vector<float>& samples, int sample_rate, double signal_power, double hz, double level_db);

// ---- FM satellite path ----

// The audio frequency-modulated onto a carrier (the audio's peak swings it by `deviation_hz`),
// received through an IF filter `if_bandwidth_hz` wide with white noise at `cnr_db` (carrier to
// noise in that bandwidth), and demodulated by a discriminator followed by an audio low-pass.
// Near the FM threshold (about 10 dB) the noise now and then turns the phase a whole cycle: a
// click in the audio. The carrier's level wanders by up to `fade_db` (a satellite's spin and the
// path), `fades_per_second` dips a second on average, so the clicks come in bursts in the dips.
struct FmPath {
  double cnr_db = 10.0;
  double deviation_hz = 3500.0;
  double if_bandwidth_hz = 15000.0;
  double fade_db = 0.0;
  double fades_per_second = 0.5;
};
// Same length, rate and level as the input; the audio is clipped at full scale as a receiver's.
std::vector<float> ThroughFmPath(const std::vector<float>& samples, int sample_rate, const FmPath& path,
                                 std::uint32_t seed);

struct RecordingCondition {
  std::string name;        // "clean", "20 dB", "+0.1 %", "-30 Hz", "moderate", "fade 2 s", ...
  double snr_db = 0.0;     // 0: no noise added
  double clock_ppm = 0.0;  // sound-card clock error
  double shift_hz = 0.0;
  HfPaths paths;                  // delay 0: a single steady path
  double fade_seconds = 0.0;      // 0: no deep fade; else one, centred at `fade_at` of the length
  double fade_at = 0.5;
  double crashes_per_second = 0.0;
  double crash_peak_db = 0.0;
  double carrier_hz = 0.0;        // 0: no carrier
  double carrier_db = 0.0;
  // Extra crashes in [burst_from_seconds, burst_to_seconds) only (over a header, say), on top.
  double burst_crashes_per_second = 0.0;
  double burst_from_seconds = 0.0, burst_to_seconds = 0.0;
};

// clean; 30, 20, 15 and 10 dB; +0.1 % and -0.1 % clock; +30 and -30 Hz.
const std::vector<RecordingCondition>& RecordingConditions();
// The short-wave ones, each with white noise too: ITU moderate and poor at 20 dB; deep fades of
// 0.5, 1, 2 and 3 s at 20 dB; static crashes at 10 dB; a carrier 10 dB below the signal at 20 dB.
const std::vector<RecordingCondition>& HfConditions();
// Paths that break a tone-like sync or header, each with white noise at 15 dB (the crashes at
// 10 dB): "flutter" (ITU flutter); "spread 1 Hz" .. "spread 7 Hz", the flutter path's Doppler
// spread swept (1, 2, 3, 5, 7 Hz; "flutter" is the sweep's 10 Hz); "carrier 800 Hz", "carrier
// 1100 Hz", "carrier 2100 Hz", a steady carrier 10 dB below a signal on the ITU moderate path;
// "crashes over header", the "crashes" condition with twelve more a second from 0.4 to 1.5 s
// (a generated signal's header at its default lead-in).
const std::vector<RecordingCondition>& RoughHfConditions();
// Any list's condition by name.
const RecordingCondition& RecordingConditionNamed(const std::string& name);

// Applies a condition: the paths and the fade, the receiver's shift, the sound card's clock,
// then the carrier, noise and crashes, all stated against the clean signal's power.
std::vector<float> Recorded(const std::vector<float>& clean, int sample_rate, const RecordingCondition& condition,
                            std::uint32_t seed = 1);

}  // namespace morvik::test
