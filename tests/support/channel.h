#pragma once
// Recording conditions applied to a generator's clean recording: white noise at a signal-to-noise
// ratio measured in a 3 kHz band, a sound card whose sample clock runs fast or slow, and a
// receiver tuned a little off (the whole signal shifted in frequency).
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

// What a sound card records when its true sample rate is the nominal rate times
// (1 + ppm / 10^6): the signal lasts that much longer (ppm > 0) in samples at the nominal rate.
std::vector<float> WithClockError(const std::vector<float>& samples, double ppm);

// Every frequency of the signal moved by `hz`, timing unchanged.
std::vector<float> Shifted(const std::vector<float>& samples, int sample_rate, double hz);

struct RecordingCondition {
  std::string name;        // "clean", "20 dB", "+0.1 %", "-30 Hz", ...
  double snr_db = 0.0;     // 0: no noise added
  double clock_ppm = 0.0;  // sound-card clock error
  double shift_hz = 0.0;
};

// clean; 30, 20, 15 and 10 dB; +0.1 % and -0.1 % clock; +30 and -30 Hz.
const std::vector<RecordingCondition>& RecordingConditions();
const RecordingCondition& RecordingConditionNamed(const std::string& name);

std::vector<float> Recorded(const std::vector<float>& clean, int sample_rate, const RecordingCondition& condition,
                            std::uint32_t seed = 1);

}  // namespace morvik::test
