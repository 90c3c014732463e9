#pragma once
// The listener that turns a decoder's events into picture files and report lines: rows go to a
// spill file as they become final, the PNG is made from it when the picture ends (under a
// temporary name, then renamed without replacing anything), and the report line follows. The
// channel's listeners hear each picture begin, its rows, and its report once the file is in place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/events.h"
#include "service/channel_listener.h"
#include "service/reporter.h"
#include "service/row_spill.h"

namespace morvik::service {

// What the pictures of one recording (or one live source) share. Used from one thread.
struct RecordingOutput {
  std::string label;               // the recording as given, or the source's name, for the report
  std::string name_stem;           // pictures "<stem>-<NN>-<mode>.png"; empty: live names
  std::string live_prefix;         // live names "<prefix>-<time>-<mode>.png"; empty: "<time>-<mode>.png"
  bool live = false;
  std::filesystem::path out_dir;
  bool json = false;
  Reporter* reporter = nullptr;
  std::vector<ChannelListener*> listeners;
  // The wall-clock time of a moment `start_s` seconds into the stream.
  std::function<std::chrono::system_clock::time_point(double start_s)> wall_time;

  int next_index = 1;    // of the next picture, counted over all the recording's decoders
  int pictures = 0;      // reported
  int failures = 0;      // pictures that could not be saved
};

// "<stem>-<NN>-<mode>.png", or "[<prefix>-]<YYYYMMDD-HHMMSS>-<mode>.png" of the UTC time when live.
std::string PictureFileName(const RecordingOutput& recording, int index, const std::string& mode, double start_s);

// The picture a decoder has begun and not yet ended.
struct PictureInProgress {
  decode::PictureStart start;
  int index = 0;
  std::size_t row_bytes = 0;
  std::unique_ptr<RowSpill> spill;
  int final_rows = 0;       // one past the last final row
  std::string fault;        // why the picture cannot be saved; empty while it can
};

class PictureOutput final : public decode::DecodeListener {
 public:
  explicit PictureOutput(RecordingOutput& recording);
  ~PictureOutput() override;

  void PictureStarted(const decode::PictureStart& start) override;
  void LineReady(int row, std::span<const std::uint8_t> pixels, bool final) override;
  void PictureEnded(const decode::PictureEnd& end) override;
  // One line: a header whose code is no mode.
  void HeaderHeard(const decode::HeardHeader& header) override;
  // The stream has ended and the decoder left a picture open: it ends with what came.
  void CloseOpenPicture(double end_s);

 private:
  void Save(PictureInProgress& picture, const decode::PictureEnd& end);

  RecordingOutput& recording_;
  std::optional<PictureInProgress> picture_;
};

}  // namespace morvik::service
