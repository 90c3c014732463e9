#pragma once
// Parallel-port register access. A device (the software interface box, or a scripted port in
// tests) answers at one base: data register at base, status at base + 1, control at base + 2.
// A base with no device reads 7Fh with the clock bit steady, as a port with nothing plugged in.
#include <cstdint>
#include <vector>

#include "platform/virtual_clock.h"

namespace morvik {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t ReadStatus() = 0;
  virtual void WriteData(std::uint8_t value) = 0;
  virtual void WriteControl(std::uint8_t value) = 0;
  // Registers read back as last written (not used by the program, kept for completeness).
  virtual std::uint8_t ReadData() { return 0xFF; }
  virtual std::uint8_t ReadControl() { return 0x0F; }
};

class IoPorts {
 public:
  // Each status read costs this much virtual time, so busy waits always progress:
  // 1/32 of the 512 µs interface tick.
  static constexpr VirtualClock::Nanos kReadCostNanos = 16'000;
  static constexpr std::uint8_t kEmptyStatus = 0x7F;

  explicit IoPorts(VirtualClock& clock) : clock_(clock) {}

  void Attach(std::uint16_t base, PortDevice* device) {
    base_ = base;
    device_ = device;
  }
  // A further device answering status reads at another base (tests of a machine with two
  // interfaces); the first attachment stays the fast path and alone receives writes.
  void AttachAnother(std::uint16_t base, PortDevice* device) { others_.push_back({base, device}); }
  PortDevice* Device() const { return device_; }
  std::uint16_t DeviceBase() const { return base_; }

  std::uint8_t In(std::uint16_t port) {
    clock_.Advance(kReadCostNanos);
    if (device_ && base_ != 0) {
      if (port == base_ + 1) return device_->ReadStatus();
      if (port == base_) return device_->ReadData();
      if (port == base_ + 2) return device_->ReadControl();
    }
    if (!others_.empty())
      for (const Other& o : others_)
        if (port == o.base + 1) return o.device->ReadStatus();
    return kEmptyStatus;
  }

  void Out(std::uint16_t port, std::uint8_t value) {
    ++writes_;
    if (!device_ || base_ == 0) return;
    if (port == base_) device_->WriteData(value);
    else if (port == base_ + 2) device_->WriteControl(value);
  }

  // Number of port writes so far (anywhere); lets tests check that nothing was written.
  std::uint64_t WriteCount() const { return writes_; }

 private:
  VirtualClock& clock_;
  PortDevice* device_ = nullptr;
  std::uint16_t base_ = 0;
  std::uint64_t writes_ = 0;
  struct Other {
    std::uint16_t base;
    PortDevice* device;
  };
  std::vector<Other> others_;
};

}  // namespace morvik
