/*
 * Turns a finished picture's report into the record that the picture log stores. LogListener calls
 * LogEntry only for reports that name a PNG and queues the result. Values that were not measured
 * are left unset rather than stored as numbers.
 */
#include "app/decode/decode_log_listener.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace morvik::decode_app {
namespace {

// Maps NaN and infinities to an empty optional, so an unmeasured figure is stored as absent.
std::optional<double> Finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::int64_t UtcMs(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

log::PictureRecord LogEntry(const std::string& source, const service::PictureReport& report) {
  log::PictureRecord r;
  r.source = source;
  // A live picture has no recording file behind it, so the field keeps its default.
  if (!report.live) r.recording = report.file;
  r.index = report.index;
  r.mode = report.start.mode;
  // A negative code means none was received; 0 still counts as a code.
  if (report.start.vis >= 0) r.vis = report.start.vis;
  r.start_s = Finite(report.start.start_s);
  r.end_s = Finite(report.end.end_s);
  r.start_utc_ms = UtcMs(report.utc_start);
  r.end_utc_ms = UtcMs(report.utc_end);
  r.width = report.width;
  r.height = report.height;
  // Also the basis of the share below when none was measured: 128 lines of a 256-line mode give
  // 0.5, and extra lines are capped at 1.
  r.lines = report.end.lines;
  // A decoder that does not measure the share gives 0: it is then the rows received of the
  // mode's, and a chart (open-ended) that ended counts whole.
  if (report.end.complete > 0) r.complete = Finite(report.end.complete);
  else if (report.start.height > 0) r.complete = std::min(1.0, static_cast<double>(report.end.lines) / report.start.height);
  else r.complete = 1.0;
  r.clock_ppm = Finite(report.end.clock_ppm);
  r.offset_hz = Finite(report.end.offset_hz);
  r.snr_db = Finite(report.end.snr_db);
  r.levels = report.end.levels;
  r.fskid = report.end.fskid;
  r.ioc = report.start.ioc;
  r.lpm = report.start.lpm;
  // Only the file name is kept, without its folder.
  r.png = std::filesystem::path(report.png).filename().string();
  return r;
}

}  // namespace morvik::decode_app
