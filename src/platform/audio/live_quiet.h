#pragma once
// A live stream that goes quiet (a receiver's squelch closing, an SDR program paused) leaves the
// decoders a picture in progress, which they end only on the audio that follows it (a second or
// two of it): after kQuietBeforeFlushSeconds without input, a live source delivers
// kFlushSeconds of silence, once, so the picture ends and is saved while the stream waits.
namespace morvik {

inline constexpr double kQuietBeforeFlushSeconds = 3.0;
inline constexpr double kFlushSeconds = 4.0;

}  // namespace morvik
