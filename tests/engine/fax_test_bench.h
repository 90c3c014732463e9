#pragma once
// The fax engine on a scripted port: a headless station in the fax display mode, the port at
// 378h, and helpers to run one engine call and read the PictureArea.
#include <cstdint>
#include <string>

#include "engine/fax_engine.h"
#include "shell/startup.h"
#include "support/scripted_port.h"
#include "support/test_rig.h"

namespace morvik::test {

struct FaxBench {
  static constexpr std::uint16_t kPort = 0x378;

  explicit FaxBench(const std::string& keys = "") : rig(keys), port(rig.platform.clock) {
    rig.platform.ports.Attach(kPort, &port);
    SetUpFaxDisplay(rig.st());
    rig.st().interface_port = kPort;
  }

  Station& st() { return rig.st(); }
  Display& display() { return rig.platform.display; }

  void Run(std::uint8_t code, std::uint16_t port_field = kPort) {
    st().request.SetFunctionCode(code);
    st().request.SetPort(port_field);
    RunFaxEngine(st());
  }
  // Pixel x (0..511) of PictureArea row y.
  int Pixel(int x, int y) { return display().GetPixel(128 + x, y); }
  double Ticks() const { return static_cast<double>(rig.platform.clock.Now()) / ScriptedPort::kTickNanos; }
  void FillPicture(std::uint8_t attribute) { display().FillBox(128, 0, 639, 479, attribute); }

  Rig rig;
  ScriptedPort port;
};

}  // namespace morvik::test
