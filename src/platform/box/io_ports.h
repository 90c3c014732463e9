#pragma once
// Parallel-port register access. A device (the software interface box, or a scripted port in
// tests) answers at one base: data register at base, status at base + 1, control at base + 2.
// A base with no device reads 7Fh with the clock bit steady, as a port with nothing plugged in.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/box/registers.h"
#include "platform/virtual_clock.h"

namespace morvik {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t ReadStatus() = 0;
  // The virtual time until which the status byte just read stays the same, as long as nothing is
  // written to the device: IoPorts answers the reads before then itself, so the engines' clock
  // waits (32 status reads a tick) cost no call. The default asks the device at every read.
  virtual VirtualClock::Nanos StatusSteadyUntil() const { return std::numeric_limits<VirtualClock::Nanos>::min(); }
  virtual void WriteData(std::uint8_t value) = 0;
  virtual void WriteControl(std::uint8_t value) = 0;
  // Registers read back as last written (not used by the program, kept for completeness).
  virtual std::uint8_t ReadData() { return 0xFF; }
  virtual std::uint8_t ReadControl() { return 0x0F; }
  // Whether the strobes from now on latch the radio's present state, for what the operator
  // watches (the tune display), instead of the reading the engines count, which the software
  // box holds back to place syncs. Not a register: the same reading serves both on real hardware.
  virtual void ReadPresent(bool present) { (void)present; }
};

class IoPorts {
 public:
  // Each status read costs this much virtual time, so busy waits always progress:
  // 1/32 of the 512 µs interface tick.
  static constexpr VirtualClock::Nanos kReadCostNanos = kTickNanos / 32;
  static constexpr std::uint8_t kEmptyStatus = 0x7F;

  explicit IoPorts(VirtualClock& clock) : clock_(clock) {}

  void Attach(std::uint16_t base, PortDevice* device) {
    base_ = base;
    device_ = device;
    status_port_ = device && base != 0 ? base + kStatusRegister : kNoPort;
    steady_until_ = kNotSteady;
  }
  // A further device answering status reads at another base (tests of a machine with two
  // interfaces); the first attachment stays the fast path and alone receives writes.
  void AttachAnother(std::uint16_t base, PortDevice* device) { others_.push_back({base, device}); }
  PortDevice* Device() const { return device_; }
  std::uint16_t DeviceBase() const { return base_; }

  std::uint8_t In(std::uint16_t port) {
    clock_.Advance(kReadCostNanos);
    if (port == status_port_ && clock_.Now() < steady_until_) return steady_status_;
    return InFromDevice(port);
  }

  // A busy wait on a register: reads `port` until (status & mask) == want, every read costing
  // kReadCostNanos as with In. Returns false at the first read that ends more than
  // `limit_nanos` after the wait began. Reads that a device has said will all give the same
  // non-matching byte are passed over together, at most a hook period of them at once, so the
  // clock's hooks keep running as often as they would read by read.
  bool WaitStatus(std::uint16_t port, std::uint8_t mask, std::uint8_t want, VirtualClock::Nanos limit_nanos) {
    const VirtualClock::Nanos give_up = clock_.Now() + limit_nanos;  // reads ending after this fail
    for (;;) {
      const VirtualClock::Nanos now = clock_.Now();
      if (port == status_port_ && (steady_status_ & mask) != want && now + kReadCostNanos < steady_until_) {
        // Reads ending before steady_until_, and the first read past give_up.
        const VirtualClock::Nanos steady_reads = (steady_until_ - 1 - now) / kReadCostNanos;
        const VirtualClock::Nanos reads_to_fail = give_up >= now ? (give_up - now) / kReadCostNanos + 1 : 1;
        const VirtualClock::Nanos reads = std::min({steady_reads, reads_to_fail, kMostReadsAtOnce});
        clock_.Advance(reads * kReadCostNanos);
        if (clock_.Now() > give_up) return false;
        continue;
      }
      if ((In(port) & mask) == want) return true;
      if (clock_.Now() > give_up) return false;
    }
  }

  void Out(std::uint16_t port, std::uint8_t value) {
    ++writes_;
    steady_until_ = kNotSteady;
    if (!device_ || base_ == 0) return;
    if (port == base_ + kDataRegister) device_->WriteData(value);
    else if (port == base_ + kControlRegister) device_->WriteControl(value);
  }

  // See PortDevice::ReadPresent; no port is touched.
  void ReadPresent(bool present) {
    if (device_ && base_ != 0) device_->ReadPresent(present);
  }

  // Number of port writes so far (anywhere); lets tests check that nothing was written.
  std::uint64_t WriteCount() const { return writes_; }

 private:
  static constexpr VirtualClock::Nanos kNotSteady = std::numeric_limits<VirtualClock::Nanos>::min();
  static constexpr VirtualClock::Nanos kMostReadsAtOnce = VirtualClock::kHookPeriodNanos / kReadCostNanos;

  // Everything but a status read the attached device has said will not change.
  std::uint8_t InFromDevice(std::uint16_t port) {
    if (port == status_port_) {
      steady_status_ = device_->ReadStatus();
      steady_until_ = device_->StatusSteadyUntil();
      return steady_status_;
    }
    if (device_ && base_ != 0) {
      if (port == base_ + kDataRegister) return device_->ReadData();
      if (port == base_ + kControlRegister) return device_->ReadControl();
    }
    if (!others_.empty())
      for (const Other& o : others_)
        if (port == o.base + kStatusRegister) return o.device->ReadStatus();
    return kEmptyStatus;
  }

  VirtualClock& clock_;
  PortDevice* device_ = nullptr;
  std::uint16_t base_ = 0;
  static constexpr int kNoPort = -1;
  int status_port_ = kNoPort;  // base + 1 of the attached device
  std::uint8_t steady_status_ = kEmptyStatus;
  VirtualClock::Nanos steady_until_ = kNotSteady;
  std::uint64_t writes_ = 0;
  struct Other {
    std::uint16_t base;
    PortDevice* device;
  };
  std::vector<Other> others_;
};

}  // namespace morvik
