#pragma once
// What an input channel tells the listeners attached to it (the window, the picture log, the live
// feed, the program run after each picture). Every call but StreamStalled comes on the channel's
// own thread, in order (StreamStalled comes from the thread that watches the channels, while the
// channel waits for audio); a listener that is slow holds up only its own channel's decoding, so
// one that serves others (a web page) hands the work on rather than doing it here.
#include <cstdint>
#include <span>
#include <string>

#include "decode/events.h"
#include "service/picture_report.h"

namespace morvik::service {

class ChannelListener {
 public:
  virtual ~ChannelListener() = default;
  // A picture that can be saved has begun; `index` counts the source's pictures from 1.
  virtual void PictureBegun(const std::string& /*source*/, int /*index*/, const decode::PictureStart&) {}
  // A row of it, as the decoder sends it: possibly a preview first, `final` once it is settled.
  virtual void RowReady(const std::string& /*source*/, int /*index*/, int /*row*/, std::span<const std::uint8_t> /*pixels*/,
                        bool /*final*/) {}
  // A picture has ended and its report line is out; its PNG is in place under report.png (empty
  // when no file could be or needed to be written).
  virtual void PictureReported(const std::string& /*source*/, const PictureReport&) {}
  // A block of the source's audio as read, before the decoders take it; `at_s` is where it begins
  // in the stream.
  virtual void AudioRead(const std::string& /*source*/, std::span<const float> /*block*/, double /*at_s*/) {}
  // A live stream has delivered nothing for `silent_s` seconds, then again after that pause.
  virtual void StreamStalled(const std::string& /*source*/, double /*silent_s*/) {}
  virtual void StreamResumed(const std::string& /*source*/, double /*silent_s*/) {}
  // The source has ended (its end of stream, not an interrupt).
  virtual void StreamEnded(const std::string& /*source*/) {}
};

}  // namespace morvik::service
