#pragma once
// A stand-in for the picture decoders: it counts the samples fed to it and, at the instants its
// script gives, reports pictures whose rows follow a known pattern, so the program around the
// decoders can be tested on real recordings and real folders without the decoders themselves.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/decode/decode_run.h"
#include "decode/events.h"

namespace morvik::test {

struct ScriptedPicture {
  double start_s = 0;          // PictureStarted once this much audio has been fed
  std::string mode = "robot36";
  int vis = 8;
  int width = 32, height = 16; // height 0: open-ended, as a chart
  int channels = 3;
  int rows = 16;               // rows sent (fewer than height: a picture cut short)
  double row_s = 0.05;         // one row final every row_s after the start
  bool previews = false;       // each row first as a preview of wrong pixels, then final
  bool ended = true;           // PictureEnded after the last row; false: left for Finish
  int kept_lines = -1;         // the lines PictureEnded reports; -1: the rows sent (0: nothing kept)
  int ioc = 0, lpm = 0;
};

// The pattern every scripted row carries.
std::uint8_t ScriptedPixel(int row, int x, int channel);

class ScriptedDecoder final : public decode::StreamDecoder {
 public:
  ScriptedDecoder(double rate, decode::DecodeListener& listener, std::vector<ScriptedPicture> script);
  void Feed(const float* samples, std::size_t count) override;
  void Finish() override;

 private:
  void RunUntil(double t);
  void SendRow(const ScriptedPicture& p, int row, bool final);

  double rate_;
  decode::DecodeListener& listener_;
  std::vector<ScriptedPicture> script_;
  std::int64_t fed_ = 0;
  std::size_t next_picture_ = 0;
  int rows_sent_ = 0;
  bool in_picture_ = false;
};

// Makers for RunDecode: every recording gets the SSTV script and the fax script.
decode_app::DecoderMakers ScriptedMakers(std::vector<ScriptedPicture> sstv, std::vector<ScriptedPicture> fax = {});

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> pixels;
};
// Reads a PNG as it was written (grey stays grey); false when it is not a whole PNG.
bool ReadPicture(const std::string& path, Picture& picture);

struct DecodeRun {
  int status = -1;
  std::string out, err;
};
// RunDecode in-process with these arguments (no program name) and makers.
DecodeRun RunDecodeWith(const std::vector<std::string>& args, const decode_app::DecoderMakers& makers,
                        const decode_app::RunControl& control = {});

// A mono 16-bit WAV of silence (a little noise) lasting `seconds`.
void WriteQuietWav(const std::string& path, double seconds, int rate = 8000);

}  // namespace morvik::test
