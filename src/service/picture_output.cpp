#include "service/picture_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "modes/sstv_modes.h"
#include "service/picture_report.h"
#include "picture/png_row_writer.h"
#include "platform/save_guard.h"
#include "platform/input/command_line.h"
#include "platform/utf8.h"

namespace morvik::service {
namespace {

constexpr int kLongestRowBytes = 1 << 20;
constexpr int kTallestPicture = 1 << 24;  // rows: a chart of days
// A file name's limit on Linux's file systems, less room for the "-N" a taken name gets.
constexpr std::size_t kLongestName = 255 - 7;

// The recording's stem as a picture's name: valid UTF-8 (a byte that is none is read as
// Latin-1, as the JSON report reads it, so the report names the file on disk) with no control
// characters. `room` bytes at most: a longer stem is cut at a character and ends in a hash of
// the whole, so two long names that differ only at their ends still name two pictures.
std::string NameStem(const std::string& stem, std::size_t room) {
  std::string clean;
  for (std::size_t i = 0; i < stem.size();) {
    const auto c = static_cast<unsigned char>(stem[i]);
    const std::size_t n = Utf8Length(stem, i);
    if (c < 0x20 || c == 0x7F) {
      clean += '_';
      ++i;
    } else if (n == 0) {
      clean += static_cast<char>(0xC0 | (c >> 6));
      clean += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    } else {
      clean.append(stem, i, n);
      i += n;
    }
  }
  if (clean.size() <= room) return clean;
  std::uint32_t hash = 2166136261u;  // FNV-1a of the stem as given
  for (const char c : stem) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tag[16];
  std::snprintf(tag, sizeof tag, "~%08x", hash);
  std::size_t cut = 0;
  for (std::size_t n; cut < clean.size() && cut + (n = Utf8Length(clean, cut)) + std::strlen(tag) <= room;) cut += n;
  return clean.substr(0, cut) + tag;
}

// How many times each received row goes into the file so an SSTV picture shows at the 4:3 its
// receivers show it at: twice for the 120-line modes (their 320 x 120 becomes 320 x 240, every
// received pixel kept), once for the others.
int RowRepeat(const decode::PictureStart& s) {
  if (s.ioc > 0 || s.lpm > 0) return 1;
  const modes::SstvMode* m = modes::FindSstvMode(s.mode);
  return m && m->width_px == s.width && m->height_px == s.height ? modes::ShownRowsPerRow(*m) : 1;
}

std::string Figure(double v, const char* format) {
  if (!std::isfinite(v)) return {};
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The figures operators' galleries keep, as PNG text chunks.
void AddTexts(picture::PngRowWriter& png, const PictureReport& r) {
  png.AddText("Mode", r.start.mode);
  // The time a live picture was heard; a recording's is not known (the file is the same, however
  // often it is decoded).
  if (r.live) {
    const std::time_t t = std::chrono::system_clock::to_time_t(r.utc_start);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    png.AddText("Start UTC", when);
  }
  for (const auto& [key, value] : {std::pair{"SNR dB", Figure(r.end.snr_db, "%.1f")},
                                   std::pair{"Clock ppm", Figure(r.end.clock_ppm, "%+.1f")},
                                   std::pair{"Offset Hz", Figure(r.end.offset_hz, "%+.1f")}})
    if (!value.empty()) png.AddText(key, value);
  if (!r.end.levels.empty()) png.AddText("Levels", r.end.levels);
  if (!r.end.fskid.empty()) png.AddText("FSK ID", r.end.fskid);
}

}  // namespace

std::string PictureFileName(const RecordingOutput& recording, int index, const std::string& mode, double start_s) {
  char text[64];
  if (recording.name_stem.empty()) {
    const auto at = recording.wall_time ? recording.wall_time(start_s) : std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    const std::string prefix = recording.live_prefix.empty() ? "" : recording.live_prefix + "-";
    return prefix + text + "-" + mode + ".png";
  }
  std::snprintf(text, sizeof text, "-%02d-", index);
  const std::string tail = std::string(text) + mode + ".png";
  return NameStem(recording.name_stem, kLongestName - std::min(kLongestName, tail.size())) + tail;
}

PictureOutput::PictureOutput(RecordingOutput& recording) : recording_(recording) {}

PictureOutput::~PictureOutput() = default;

void PictureOutput::PictureStarted(const decode::PictureStart& start) {
  // A decoder that begins a picture without ending the last: the last ends where it got to.
  if (picture_) CloseOpenPicture(start.start_s);
  picture_ = PictureInProgress{};
  PictureInProgress& p = *picture_;
  p.start = start;
  p.index = recording_.next_index++;
  const long row_bytes = static_cast<long>(start.width) * start.channels;
  if (start.width < 1 || (start.channels != 1 && start.channels != 3) || row_bytes > kLongestRowBytes ||
      start.height < 0 || start.height > kTallestPicture) {
    p.fault = "a picture of " + std::to_string(start.width) + " x " + std::to_string(start.height) + " pixels cannot be saved";
  } else {
    p.row_bytes = static_cast<std::size_t>(row_bytes);
    try {
      p.spill = std::make_unique<RowSpill>(recording_.out_dir, p.row_bytes);
    } catch (const picture::PictureWriteError& e) {
      p.fault = e.what();
    }
  }
  if (p.fault.empty())
    for (ChannelListener* l : recording_.listeners) l->PictureBegun(recording_.label, p.index, start);
}

void PictureOutput::LineReady(int row, std::span<const std::uint8_t> pixels, bool final) {
  if (!picture_ || row < 0 || pixels.size() != picture_->row_bytes) return;
  PictureInProgress& p = *picture_;
  if (p.start.height > 0 ? row >= p.start.height : row >= kTallestPicture) return;
  if (p.fault.empty())
    for (ChannelListener* l : recording_.listeners) l->RowReady(recording_.label, p.index, row, pixels, final);
  if (!final || !p.spill) return;
  try {
    p.spill->Put(row, pixels);
    p.final_rows = std::max(p.final_rows, row + 1);
  } catch (const picture::PictureWriteError& e) {
    p.fault = e.what();
    p.spill.reset();
  }
}

void PictureOutput::PictureEnded(const decode::PictureEnd& end) {
  if (!picture_) return;
  Save(*picture_, end);
  picture_.reset();
}

void PictureOutput::HeaderHeard(const decode::HeardHeader& h) {
  char code[16];
  std::snprintf(code, sizeof code, h.code < 0x100 ? "0x%02x" : h.code < 0x10000 ? "0x%04x" : "0x%06x", h.code);
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", h.start_s);
  if (recording_.json)
    recording_.reporter->Line("{\"file\":" + JsonString(recording_.label) + ",\"header_heard\":\"VIS " + code +
                              "\",\"start_s\":" + at + "}");
  else
    recording_.reporter->Line(recording_.label + "  header heard: VIS " + code + ", no such mode");
}

void PictureOutput::CloseOpenPicture(double end_s) {
  if (!picture_) return;
  decode::PictureEnd end;
  end.end_s = end_s;
  end.lines = picture_->final_rows;
  end.clock_ppm = end.offset_hz = end.snr_db = std::nan("");
  const int height = picture_->start.height;
  end.complete = height > 0 ? std::min(1.0, static_cast<double>(end.lines) / height) : std::nan("");
  PictureEnded(end);
}

void PictureOutput::Save(PictureInProgress& p, const decode::PictureEnd& end) {
  PictureReport report;
  report.file = recording_.label;
  report.live = recording_.live;
  report.index = p.index;
  report.start = p.start;
  report.end = end;
  report.width = p.start.width;
  // A picture of fixed size is saved at the mode's own size (rows that never came are black);
  // an open-ended chart has the rows it received. One of which no row came, or of which the
  // decoder kept nothing (too little came), has no file.
  const bool any_rows = p.final_rows > 0 && end.lines > 0;
  // A picture of which nothing was kept is no picture: not reported.
  if (!any_rows && p.fault.empty()) return;
  const int rows = p.start.height > 0 ? p.start.height : std::clamp(end.lines > 0 ? end.lines : p.final_rows, 0, kTallestPicture);
  const int repeat = RowRepeat(p.start);
  report.height = rows * repeat;
  if (recording_.wall_time) {
    report.utc_start = recording_.wall_time(p.start.start_s);
    report.utc_end = recording_.wall_time(end.end_s);
  } else {
    report.utc_start = report.utc_end = std::chrono::system_clock::now();
  }
  // A second stop signal waits for the picture's file and its report.
  const SaveGuard save_under_way;
  if (p.fault.empty() && any_rows && rows > 0) {
    try {
      picture::PngRowWriter png(recording_.out_dir, p.start.width, rows * repeat, p.start.channels);
      std::vector<std::uint8_t> row(p.row_bytes);
      for (int r = 0; r < rows; ++r) {
        p.spill->Get(r, row);
        for (int k = 0; k < repeat; ++k) png.WriteRow(row);
      }
      if (p.start.ioc == 0 && p.start.lpm == 0) AddTexts(png, report);
      p.spill.reset();
      report.png = png.Finish(PictureFileName(recording_, p.index, p.start.mode, p.start.start_s)).string();
    } catch (const picture::PictureWriteError& e) {
      p.fault = e.what();
    }
  }
  if (!p.fault.empty()) {
    ++recording_.failures;
    char index[16];
    std::snprintf(index, sizeof index, "%02d", p.index);
    recording_.reporter->Problem(recording_.label + ": picture " + index + " (" + p.start.mode + ") not saved: " + p.fault);
  }
  ++recording_.pictures;
  recording_.reporter->Line(recording_.json ? JsonLine(report) : TextLine(report));
  for (ChannelListener* l : recording_.listeners) l->PictureReported(recording_.label, report);
}

}  // namespace morvik::service
