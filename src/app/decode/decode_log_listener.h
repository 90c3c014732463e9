#pragma once
// The picture log as a listener of a channel: each picture whose PNG is in place is queued for
// its row (the log's writer thread does the rest, so the channel never waits on the disk).
#include "log/picture_log.h"
#include "log/picture_record.h"
#include "service/channel_listener.h"

namespace morvik::decode_app {

log::PictureRecord LogEntry(const std::string& source, const service::PictureReport& report);

class LogListener final : public service::ChannelListener {
 public:
  explicit LogListener(log::PictureLog& log) : log_(log) {}
  void PictureReported(const std::string& source, const service::PictureReport& report) override {
    if (!report.png.empty()) log_.Add(LogEntry(source, report));
  }

 private:
  log::PictureLog& log_;
};

}  // namespace morvik::decode_app
