#pragma once
// One long recording decoded on several threads: it is cut into stretches, and the decoders of
// each stretch start some lead-in before its cut. The decoders of the stretch before read on past
// the cut until, at a checkpoint, their state is the same as the next stretch's at the same sample
// (StreamDecoder::AddState); from that sample on both would give the same events, so the events
// of the one before up to it and of the next from it are the events of one pass over the whole
// recording, each once. Where they do not meet within a bound the one before carries on through
// the next stretch (the same result, later). The events are kept and given out in order once
// every stretch is done.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/events.h"
#include "platform/audio/audio_source.h"
#include "service/reporter.h"

namespace morvik::service {

struct StretchSettings {
  int stretches = 1;              // threads for the recording; 1: not cut
  double stretch_s = 0;           // each stretch this long (tests); 0: the recording in `stretches`
  // A stretch's decoders start this long before its cut. Besides the filters and the 22 s the
  // SSTV decoder keeps, its state holds the tuning of the last picture: five minutes, the gap
  // between pictures on a busy net, mostly take in one before the cut.
  double lead_in_s = 300;
  double check_every_s = 10;      // the states are compared this often after a cut...
  double meet_within_s = 600;     // ...and for this long before the one before carries on
};

// Where a recording of `frames` samples is cut: stretch k is [cuts[k], cuts[k + 1]). The cuts,
// lead-ins and checkpoints fall on the block boundaries of a one-pass read (multiples of
// `block`); one stretch where the recording is too short to cut.
struct StretchPlan {
  std::vector<std::int64_t> cuts;  // cuts.front() 0, cuts.back() frames
  std::int64_t lead_in = 0, check_every = 0;
  int checks = 0;
  int Stretches() const { return static_cast<int>(cuts.size()) - 1; }
};
StretchPlan PlanStretches(std::int64_t frames, double rate, std::size_t block, const StretchSettings& settings);

// The decoders of one stretch, made for the listeners given (0: SSTV, 1: fax), as a one-pass
// read makes them.
using StretchDecoders = std::function<std::vector<std::unique_ptr<decode::StreamDecoder>>(
    decode::DecodeListener& sstv, decode::DecodeListener& fax)>;

struct StretchOutcome {
  bool complete = false;            // read to the end (false: stopped by the stop flag)
  std::int64_t read_to = 0;         // samples whose events were given out
  // Per stretch after the first: the sample from which its events were taken (-1: the stretch
  // before carried on through it).
  std::vector<std::int64_t> seams;
  // Per stretch, for the benchmarks: the samples its thread read, and the CPU time it took.
  struct Thread {
    std::int64_t from = 0, until = 0;
    double cpu_s = 0;
  };
  std::vector<Thread> threads;
};

// Decodes in the stretches of `plan`, `open` giving each thread its own source (positioned at
// the start); the events go to `sstv` and `fax` in order. Nothing is given out and nullopt comes
// back where the recording cannot be decoded so (a decoder that cannot start partway, a source
// that cannot be positioned, a fault in any stretch): the caller reads it in one pass, which
// meets the same fault where it lies.
std::optional<StretchOutcome> DecodeInStretches(const StretchPlan& plan, std::size_t block,
                                                const std::function<std::unique_ptr<AudioSource>()>& open,
                                                const StretchDecoders& make, decode::DecodeListener& sstv,
                                                decode::DecodeListener& fax, Reporter& reporter,
                                                const std::atomic<bool>& stop);

}  // namespace morvik::service
