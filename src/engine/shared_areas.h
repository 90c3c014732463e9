#pragma once
// The fixed areas that the shell and the engines share: the request area with its level map,
// the image buffer, the display-table area and the fax engine's own variables.
#include <array>
#include <cstddef>
#include <cstdint>

namespace morvik {

// The request area the shell fills before every engine call (300h bytes).
struct EngineRequest {
  static constexpr std::size_t kBytes = 0x300;
  static constexpr std::size_t kLevelMapOffset = 0x200;

  std::array<std::uint8_t, kBytes> bytes{};

  std::uint8_t FunctionCode() const { return bytes[0]; }
  void SetFunctionCode(std::uint8_t code) { bytes[0] = code; }
  // Port base, low byte first at bytes 1 and 2.
  std::uint16_t Port() const { return static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8); }
  void SetPort(std::uint16_t port) {
    bytes[1] = static_cast<std::uint8_t>(port % 256);
    bytes[2] = static_cast<std::uint8_t>(port / 256);
  }
  // The 256-entry LevelMap at 200h: entry v is the attribute drawn for the value v.
  std::uint8_t* LevelMap() { return bytes.data() + kLevelMapOffset; }
  const std::uint8_t* LevelMap() const { return bytes.data() + kLevelMapOffset; }
};

constexpr std::size_t kImageBufferBytes = 65536;
constexpr std::uint16_t kImageBufferSegment = 0x6000;  // recorded in block files saved from it
using ImageBuffer = std::array<std::uint8_t, kImageBufferBytes>;

// The display-table area: the GreyStepTable at 000h..0FFh and the StationLabel (15 rows of 59
// bytes, 0 or 60) at 200h..574h. Offsets 100h..1FFh are never written.
struct DisplayTables {
  static constexpr std::size_t kGreyStepOffset = 0x000;
  static constexpr std::size_t kStationLabelOffset = 0x200;
  static constexpr int kLabelRows = 15, kLabelColumns = 59;
  static constexpr std::size_t kStationLabelBytes = kLabelRows * kLabelColumns;  // 885
  static constexpr std::size_t kBytes = kStationLabelOffset + kStationLabelBytes;

  std::array<std::uint8_t, kBytes> bytes{};

  std::uint8_t* GreyStepTable() { return bytes.data() + kGreyStepOffset; }
  const std::uint8_t* GreyStepTable() const { return bytes.data() + kGreyStepOffset; }
  std::uint8_t* StationLabel() { return bytes.data() + kStationLabelOffset; }
  const std::uint8_t* StationLabel() const { return bytes.data() + kStationLabelOffset; }
};

// The registers of one engine call and the last level read through them.
struct InterfaceRegisters {
  std::uint16_t data_port = 0;
  std::uint16_t status_port = 0;
  std::uint16_t control_port = 0;
  std::uint8_t first_read = 0;   // status with the control register at 0Fh (lower half)
  std::uint8_t second_read = 0;  // status with the control register at 0Bh (upper half)
  std::uint8_t level = 0;        // the raw level, or its grey step once mapped
};

// The fax engine's own variables: all 0 at program start, kept from one call to the next.
struct FaxEngineState {
  std::uint8_t function_code = 0;
  InterfaceRegisters io;           // data/status/control ports, first/second read, level
  std::uint8_t start_found = 0;    // 1 when the manual-start wait saw the end of a sync pulse
  std::uint8_t last_state = 0;     // start-signal detector's previous sample: 1 bright, 0 dark
  std::uint16_t groups_left = 0;   // weather-fax groups of five lines still to take
  std::uint16_t column = 0;        // screen column of the next pixel to draw or read
  std::uint16_t row = 0;           // screen row of the next pixel to draw or read
  std::uint16_t buffer_position = 0;
};

}  // namespace morvik
