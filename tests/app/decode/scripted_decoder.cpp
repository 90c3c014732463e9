/*
 * Plays a fixed script of pictures into a DecodeListener, runs the decode program in-process on it
 * and reads back the PNGs it writes. Only the number of samples drives a script: Feed turns the
 * running total into seconds, and RunUntil reports the starts, rows and ends due by then. Finish
 * closes a picture the stream cut short. ScriptedMakers supplies RunDecode with these decoders,
 * and RunDecodeWith gathers its status and both output streams.
 */
#include "app/decode/scripted_decoder.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/decode/decode_console.h"
#include "app/decode/decode_options.h"
#include "support/audio.h"

namespace morvik::test {

// The sum wraps at 256: row 2, x 40, channel 1 gives 280 + 6 + 80 = 366, stored as 110.
std::uint8_t ScriptedPixel(int row, int x, int channel) {
  return static_cast<std::uint8_t>((x * 7 + row * 3 + channel * 80) & 0xFF);
}

ScriptedDecoder::ScriptedDecoder(double rate, decode::DecodeListener& listener, std::vector<ScriptedPicture> script)
    : rate_(rate), listener_(listener), script_(std::move(script)) {}

void ScriptedDecoder::SendRow(const ScriptedPicture& p, int row, bool final) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(p.width) * p.channels);
  for (int x = 0; x < p.width; ++x)
    for (int c = 0; c < p.channels; ++c)
      pixels[static_cast<std::size_t>(x) * p.channels + c] = final ? ScriptedPixel(row, x, c) : std::uint8_t{0xEE};
  listener_.LineReady(row, pixels, final);
}

// Loops because one large block may span several pictures. Entries play strictly in script order,
// so one with an earlier start still waits for those before it.
void ScriptedDecoder::RunUntil(double t) {
  while (next_picture_ < script_.size()) {
    const ScriptedPicture& p = script_[next_picture_];
    if (!in_picture_) {
      if (t < p.start_s) return;
      decode::PictureStart s;
      s.mode = p.mode;
      s.vis = p.vis;
      s.width = p.width;
      s.height = p.height;
      s.channels = p.channels;
      s.start_s = p.start_s;
      s.ioc = p.ioc;
      s.lpm = p.lpm;
      listener_.PictureStarted(s);
      // While this is set, next_picture_ is a valid index, which Finish relies on.
      in_picture_ = true;
      rows_sent_ = 0;
    }
    // A row is due when its period is over: with start 0 and row_s 0.05, row 0 goes out at 0.05 s
    // and row 15 at 0.80 s.
    while (rows_sent_ < p.rows && t >= p.start_s + (rows_sent_ + 1) * p.row_s) {
      if (p.previews) SendRow(p, rows_sent_, false);
      SendRow(p, rows_sent_, true);
      ++rows_sent_;
    }
    // With ended false the script stays on this picture, and later entries never start.
    if (rows_sent_ < p.rows || !p.ended) return;
    decode::PictureEnd e;
    // Taken from the script rather than t, so the block size does not change the reported end.
    e.end_s = p.start_s + p.rows * p.row_s;
    e.lines = p.kept_lines < 0 ? p.rows : p.kept_lines;
    e.complete = p.height > 0 ? static_cast<double>(e.lines) / p.height : 1.0;
    e.clock_ppm = 12.5;
    e.offset_hz = -3.25;
    e.snr_db = 21.0;
    listener_.PictureEnded(e);
    in_picture_ = false;
    ++next_picture_;
  }
}

void ScriptedDecoder::Feed(const float* /*samples*/, std::size_t count) {
  // An integer total keeps rounding errors from building up over many small blocks.
  fed_ += static_cast<std::int64_t>(count);
  RunUntil(static_cast<double>(fed_) / rate_);
}

void ScriptedDecoder::Finish() {
  // A picture the stream cut short ends with the rows that came; one whose end was left to
  // the stream's end (ended = false) is left open for the program to close.
  if (in_picture_ && script_[next_picture_].ended) {
    decode::PictureEnd e;
    e.end_s = static_cast<double>(fed_) / rate_;
    e.lines = rows_sent_;
    listener_.PictureEnded(e);
    in_picture_ = false;
  }
}

decode_app::DecoderMakers ScriptedMakers(std::vector<ScriptedPicture> sstv, std::vector<ScriptedPicture> fax) {
  decode_app::DecoderMakers m;
  // The script is captured by value, so each decoder made gets its own copy and starts from the
  // first picture.
  m.sstv = [sstv](double rate, decode::DecodeListener& l, const decode::SstvOptions&) {
    return std::make_unique<ScriptedDecoder>(rate, l, sstv);
  };
  m.fax = [fax](double rate, decode::DecodeListener& l, const decode::FaxOptions&) {
    return std::make_unique<ScriptedDecoder>(rate, l, fax);
  };
  return m;
}

bool ReadPicture(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  // PNG_IMAGE_SIZE depends on image.format, so the format must be chosen first.
  picture.pixels.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) != 0;
  // libpng's simplified reader notes a truncated stream as a warning.
  if (!ok || (image.warning_or_error & PNG_IMAGE_ERROR) != 0) return false;
  // Set only on success; after a failed read the pixels may already have changed.
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.channels = colour ? 3 : 1;
  return true;
}

namespace {
std::string Slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}
}  // namespace

DecodeRun RunDecodeWith(const std::vector<std::string>& args, const decode_app::DecoderMakers& makers,
                        const decode_app::RunControl& control) {
  static const std::vector<std::string> kModes = {"robot36", "scottie1", "martin1", "pd120"};
  DecodeRun run;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  {
    // The inner scope destroys the console before Slurp reads and closes its streams.
    decode_app::Console console(out, err, false);
    try {
      const auto options = decode_app::ParseDecodeOptions(args, kModes);
      run.status = decode_app::RunDecode(options, makers, console, control);
    } catch (const decode_app::UsageError& e) {
      console.Problem(e.what());
      run.status = decode_app::kExitUsage;
    }
  }
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

void WriteQuietWav(const std::string& path, double seconds, int rate) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  // A sine of amplitude 0.001, about 33 steps of a 16-bit sample.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.001f * static_cast<float>(std::sin(0.37 * i));
  WriteWav(path, samples, rate);
}

}  // namespace morvik::test
