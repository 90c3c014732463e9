#pragma once
// A few minutes of band audio for decoding in stretches: SSTV pictures in three modes and a short
// weather chart, with band noise throughout, laid out so that short stretches (tens of seconds)
// cut through pictures and the chart.
#include <string>
#include <vector>

namespace morvik::test {

struct LongRecording {
  int rate = 0;
  std::vector<float> samples;
  // Where each transmission lies, seconds.
  struct Span {
    std::string what;
    double begin = 0, end = 0;
  };
  std::vector<Span> spans;
};

// `with_chart`: a 20-line weather chart (start tone, phasing, stop) after the pictures.
LongRecording MakeLongRecording(int rate, bool with_chart = true);

}  // namespace morvik::test
