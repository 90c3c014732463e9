#pragma once
// FIR filters computed only at their output rate.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvik {

// FIR filters evaluated only at every `decimation`th input sample, several sets of taps of one
// length over the same input at once (the real and imaginary parts of complex band-passes).
// Output k of every set is taken when input sample (k + 1) * decimation - 1 comes in; a set's
// delay is (length - 1) / 2 samples. The dot products run four lanes at a time.
class DecimatingFir {
 public:
  DecimatingFir(const std::vector<std::vector<float>>& taps, int decimation);

  int Decimation() const { return decimation_; }
  std::size_t Sets() const { return sets_; }
  double DelaySamples() const { return (static_cast<double>(length_) - 1) / 2; }

  // Takes `count` input samples and appends, for every output, one value of each set in turn.
  void Process(const float* in, std::size_t count, std::vector<float>& out);
  void Reset();
  // A new filter passed `count` more inputs: the phase of its outputs moves on (its history stays
  // silence). Returns the outputs those inputs give.
  std::size_t Pass(std::int64_t count);
  // What its further outputs depend on, into a state hash (decode::StateHash).
  template <typename Hash>
  void AddState(Hash& h) const {
    h.Add(buffer_, until_next_);
  }

 private:
  std::size_t sets_, length_, padded_;
  int decimation_;
  std::vector<float> taps_;    // each set oldest sample first, zeros in front to a multiple of 4
  std::vector<float> buffer_;  // the last padded - 1 input samples, then the block being taken
  std::size_t until_next_;     // input samples still to take for the next output
  bool wide_;                  // the processor has AVX: the two-output kernels run 8 lanes at a time
};

}  // namespace morvik
