#pragma once
// The tones and header timings every SSTV mode shares, from the public conventions: the test
// tree's SSTV generators both send them.
namespace morvik::test::sstv_tones {

constexpr double kSyncHz = 1200, kBlackHz = 1500, kWhiteHz = 2300, kLeaderHz = 1900;
constexpr double kVisOneHz = 1100, kVisZeroHz = 1300;  // VIS data bits 1 and 0
constexpr double kLeaderSeconds = 0.300, kBreakSeconds = 0.010, kVisBitSeconds = 0.030;

}  // namespace morvik::test::sstv_tones
