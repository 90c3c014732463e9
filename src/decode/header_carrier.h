#pragma once
// A steady carrier under an SSTV header, found before the decoder's carrier notch has had the
// seconds it needs: the header's two leaders are one steady tone for 600 ms, so anything else
// that stands as a narrow line in their spectrum, away from the leader and at one phase in both
// halves, is a carrier. Taken out of a copy of the header, so the header's frequency and bits are
// read as if it were not there (left in, it pulls the leader's mean frequency by up to 200 Hz).
#include <fftw3.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/sample_store.h"

namespace morvik::decode {

class HeaderCarrier {
 public:
  HeaderCarrier();
  ~HeaderCarrier();
  HeaderCarrier(const HeaderCarrier&) = delete;
  HeaderCarrier& operator=(const HeaderCarrier&) = delete;

  // Looks for a carrier over the leaders [lead_a, lead_b] of `in` (within Holds) that is still
  // there over [after_from, after_to] (the header's bits); where one is, `out` (made on first
  // use: 5 MB) is restarted at `from` and holds [from, to] of `in` with the carrier taken out, and
  // the result is true. `out` is left alone otherwise.
  bool Remove(const SampleStore& in, double lead_a, double lead_b, double after_from, double after_to,
              std::int64_t from, std::int64_t to, std::unique_ptr<SampleStore>& out);
  double Hz() const { return hz_; }  // the last carrier's frequency

 private:
  bool Subtract(const SampleStore& in, double hz, std::complex<double> at_centre, double centre, std::int64_t from,
                std::int64_t to, SampleStore& out);
  static constexpr int kSize = 4096;  // 0.68 s at the working rate, 1.46 Hz a bin
  std::vector<std::complex<float>> spectrum_;
  std::vector<double> powers_;
  std::vector<float> window_;
  fftwf_plan plan_ = nullptr;
  double hz_ = 0;
};

}  // namespace morvik::decode
