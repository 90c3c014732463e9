#pragma once
// The live feed as a listener of one channel: the picture being received, its rows, its end,
// the audio for the tuning view and the stream's state, handed to the feed without waiting.
#include "service/channel_listener.h"
#include "web/live_feed.h"

namespace morvik::decode_app {

class LiveListener final : public service::ChannelListener {
 public:
  LiveListener(web::LiveFeed& feed, const std::string& source) : live_(feed, source) {}
  void PictureBegun(const std::string&, int index, const decode::PictureStart& start) override {
    live_.PictureBegun(index, start);
  }
  void RowReady(const std::string&, int index, int row, std::span<const std::uint8_t> pixels, bool final) override {
    live_.Row(index, row, pixels, final);
  }
  void PictureReported(const std::string&, const service::PictureReport& report) override {
    live_.PictureEnded(report.index, report.end.lines, report.end, report.png);
  }
  void AudioRead(const std::string&, std::span<const float> block, double at_s) override { live_.Audio(block, at_s); }
  void StreamStalled(const std::string&, double) override { live_.State("stalled"); }
  void StreamResumed(const std::string&, double) override { live_.State("receiving"); }
  void StreamEnded(const std::string&) override { live_.State("ended"); }

 private:
  web::LiveSource live_;
};

}  // namespace morvik::decode_app
