#pragma once
// One entry per reader of outside data: each takes one input (bytes from a fuzzer, a seed or a
// kept crash), runs it through the real reader in the current directory, and checks what the
// reader promises (the run ends, saved files are well-formed). A broken promise throws
// BrokenPromise; crashes and undefined behaviour are left to the sanitizers.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvik::fuzz {

class BrokenPromise : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using InputFn = void (*)(const std::uint8_t* data, std::size_t size);

// The key script text, parsed, then typed into a keyboard.
void KeyScriptInput(const std::uint8_t* data, std::size_t size);
// Arguments separated by NUL bytes; then the station label and the --keys script.
void CommandLineInput(const std::uint8_t* data, std::size_t size);
// The input is a block file, read into destinations of several sizes.
void BlockFileInput(const std::uint8_t* data, std::size_t size);
// [key count][display-loop keys][.stv file]: the SSTV load dialog, then the keys, then Q.
void StvFileInput(const std::uint8_t* data, std::size_t size);
// [key count][display-menu keys][.480 file]: SplitPictureFile, then the fax load dialog, the
// keys and Q.
void FaxPictureInput(const std::uint8_t* data, std::size_t size);
// [number length][starting-pixel answer][palette length, 2 bytes][.plt][.raw]: the screen
// capture conversion.
void CaptureInput(const std::uint8_t* data, std::size_t size);
// [receive key][rate and form][payload]: a recording through the interface box into one
// receive function (fax keys 1..5, SSTV keys 1..7 and S), then the picture handed on.
// Forms: 16-bit samples, float samples (NaN and infinities included), a tone program of
// (frequency, duration) pairs, and a tone program under white noise.
void ReceiveAudioInput(const std::uint8_t* data, std::size_t size);
// [decoders][rate and form][payload]: a recording (as ReceiveAudioInput makes it) through
// morvik-decode's whole run, every decoder or one forced mode, into a folder of PNG files.
void DecodeAudioInput(const std::uint8_t* data, std::size_t size);

// [rate and form][payload] as the audio targets read it: the form's low three bits pick the rate
// (4000, 8000, 11025, 22050, 44100, 48000, 96000, 6000 Hz), the next two the payload: 16-bit
// samples, float samples, a tone program, a tone program under white noise.
struct FuzzRecording {
  std::vector<float> samples;
  int rate = 0;
  bool float_samples = false;
};
FuzzRecording RecordingFromInput(const std::uint8_t* data, std::size_t size);
// A mono WAV of the recording (float or 16-bit samples as it says); false when it cannot be written.
bool WriteFuzzRecording(const std::string& path, const FuzzRecording& recording);
// Seeds for decode_audio: the given receive_audio seeds with their key byte as a decoder choice,
// and colour SSTV and chart tone programs.
std::vector<std::vector<std::uint8_t>> DecodeAudioSeeds(const std::vector<std::vector<std::uint8_t>>& receive_audio);

// [box][picture file]: an ordinary picture file read through libvips and fitted to one of the
// sizes the picture programs ask for; read or refused in one line.
void PictureFileInput(const std::uint8_t* data, std::size_t size);
// [kind][.stv or .480 file]: a station picture file read back and written as PNG.
void StationPictureInput(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;
  InputFn run;
  std::size_t max_len;  // the longest input worth trying
};
const std::vector<Target>& Targets();
const Target* FindTarget(const std::string& name);

// A few well-formed inputs per target for the fuzzers to start from.
std::vector<std::vector<std::uint8_t>> SeedInputs(const std::string& target);

}  // namespace morvik::fuzz
