#pragma once
// The interface box as the program sees it: the port bases it answers at, its three registers
// and their bits, its clock tick, the tone values of the data register and the levels the
// receiver reads. The box, the tone generator, the engines' primitives and the port layer all
// take these numbers from here.
#include <cstdint>

namespace morvik {

// ---- ports ---------------------------------------------------------------------------------

// The bases the box may answer at, in the order the program looks for it.
constexpr std::uint16_t kPortBases[] = {0x3BC, 0x378, 0x278};
constexpr std::uint16_t kDefaultPortBase = 0x378;
// Register addresses relative to the base.
constexpr std::uint16_t kDataRegister = 0;
constexpr std::uint16_t kStatusRegister = 1;
constexpr std::uint16_t kControlRegister = 2;

// ---- clock -----------------------------------------------------------------------------------

// The InterfaceClock (status bit 3): high in the first half of every 512 µs tick.
constexpr int kTickMicroseconds = 512;
constexpr std::int64_t kTickNanos = kTickMicroseconds * 1000;
constexpr std::int64_t kHalfTickNanos = kTickNanos / 2;

// ---- status register -------------------------------------------------------------------------

constexpr std::uint8_t kStatusUnusedBits = 0x07;  // bits 0..2 read high
constexpr std::uint8_t kStatusClockBit = 0x08;
// Bits 4..7 carry half of the latched level: the lower half with control bit 2 high, the upper
// half with it low.
constexpr int kStatusNibbleShift = 4;

// ---- control register ------------------------------------------------------------------------

constexpr std::uint8_t kControlStrobeBit = 0x01;     // pulsed low: latch the received level
constexpr std::uint8_t kControlPreambleBit = 0x02;   // pulsed low: a transmission begins
constexpr std::uint8_t kControlLowerHalfBit = 0x04;  // high: lower four bits on status 4..7
// The values the program writes.
constexpr std::uint8_t kControlIdle = 0x0F;
constexpr std::uint8_t kControlStrobe = 0x0E;     // bit 0 cleared: latch the level
constexpr std::uint8_t kControlUpperHalf = 0x0B;  // bit 2 cleared: upper four bits on status 4..7
constexpr std::uint8_t kControlPreamble = 0x0D;   // bit 1 cleared

// ---- data register: tone values ----------------------------------------------------------------

constexpr std::uint8_t kTonePreamble = 0x00;  // silence, written before the preamble pulses
constexpr std::uint8_t kToneVisOne = 29;      // 1100 Hz
constexpr std::uint8_t kToneSync = 48;        // 1200 Hz
constexpr std::uint8_t kToneVisZero = 64;     // 1300 Hz
constexpr std::uint8_t kToneBlack = 89;       // 1500 Hz; SSTV grey g is kToneBlack + g
constexpr std::uint8_t kToneWhite = 149;      // 2300 Hz
constexpr std::uint8_t kToneOff = 0xFF;       // silence
constexpr double kToneVisOneHz = 1100.0;
constexpr double kToneSyncHz = 1200.0;
constexpr double kToneVisZeroHz = 1300.0;
constexpr double kToneBlackHz = 1500.0;
constexpr double kToneWhiteHz = 2300.0;

// ---- received levels ---------------------------------------------------------------------------

// The level latched for a received frequency: black (1500 Hz) reads 65, white (2300 Hz) 245, on
// a straight line.
constexpr double kReceivedBlackLevel = 65.0;
constexpr double kReceivedWhiteLevel = 245.0;

}  // namespace morvik
