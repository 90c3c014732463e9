#pragma once
// Recordings for detection tests, built from the colour SSTV generator and the channel: several
// pictures one after another with noisy gaps between them, a recording that begins partway
// through a picture, and hours of band audio with no SSTV in it (noise, static, speech, keyed and
// steady carriers), streamed in blocks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "support/sstv_colour_signal.h"

namespace morvik::test {

// Where a picture lies in a recording (seconds from its first sample).
struct PlacedPicture {
  ColourMode mode;
  double vis_start = -1;     // -1: no header in the recording
  double picture_start = 0;  // where line 0 starts (earlier than the recording when entered partway)
  double end = 0;            // end of the last line
  int first_line = 0;        // first line whole in the recording
  int end_line = 0;
  RgbImage sent;             // the picture sent, at the mode's size
};

struct SstvRecording {
  int sample_rate = 0;
  std::vector<float> samples;
  std::vector<PlacedPicture> pictures;
  double Seconds() const { return static_cast<double>(samples.size()) / sample_rate; }
};

struct RecordingOptions {
  int sample_rate = 11025;
  double snr_db = 0;          // white noise in 3 kHz, over the whole recording; 0: none
  std::uint32_t seed = 1;
  double gap_seconds = 5;     // between pictures, and before the first and after the last
  ColourSignalOptions signal; // header, mapping, matrix, amplitude for every picture (its rate,
                              // lead-in, tail and start partway are set here)
  // The picture sent in a mode; default the colour test card at the mode's size.
  std::function<RgbImage(ColourMode)> picture;
};

// The pictures in `modes`, each with its header, one after another with `gap_seconds` of silence
// (noise, at an SNR) around each.
SstvRecording MultiPictureRecording(const std::vector<ColourMode>& modes, const RecordingOptions& options = {});
// Six minutes (354 s) at the gaps' default: Robot 36, Martin 1, PD 90, Scottie 2, Robot B/W 8.
const std::vector<ColourMode>& SixMinuteModeMix();

// A recording that begins `fraction` of the way through a picture of `mode` (no header), a third
// of a line past a line start, and runs to the picture's end and `gap_seconds` beyond.
SstvRecording EnteredPartway(ColourMode mode, double fraction = 0.4, const RecordingOptions& options = {});

// Band audio with no SSTV: band-limited noise that fades slowly, static crashes and clicks, and
// now and then speech-like audio, a keyed carrier (telegraphy) or a steady tuning carrier at a
// random pitch in the voice band. Deterministic for a seed; made block by block, so any length
// costs the same memory.
class BandNoise {
 public:
  BandNoise(int sample_rate, std::uint32_t seed);
  ~BandNoise();
  BandNoise(const BandNoise&) = delete;
  BandNoise& operator=(const BandNoise&) = delete;

  // Fills `out` with the next `count` samples (about -12 dBFS of noise, peaks clipped to +-1).
  void Read(float* out, std::size_t count);
  int SampleRate() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Streams `seconds` of BandNoise into a 16-bit WAV file. Returns false when it cannot be written.
bool WriteBandNoiseWav(const std::filesystem::path& file, int sample_rate, double seconds, std::uint32_t seed);

// A long recording of band audio with pictures in it, for speed and endurance runs.
struct TimedPicture {
  ColourMode mode;
  double start_seconds;  // where its header (or its first line, without one) begins
};
struct BandRecordingOptions {
  int sample_rate = 11025;
  double seconds = 3600;
  std::vector<TimedPicture> pictures;  // in time order, not overlapping; the last may run past the end
  double snr_db = 20;                  // the pictures' tones over the band noise floor in 3 kHz (nominal:
                                       // before its fading, static, speech and carriers)
  std::uint32_t seed = 1;
  ColourSignalOptions signal;          // rate, lead-in and tail are set here
  std::function<RgbImage(ColourMode)> picture;  // default the colour test card
};
// Streams the recording into a 16-bit WAV file, one picture in memory at a time. Returns where
// the pictures went, or nothing when the file cannot be written.
std::optional<std::vector<PlacedPicture>> WriteBandRecordingWav(const std::filesystem::path& file,
                                                                const BandRecordingOptions& options);

}  // namespace morvik::test
