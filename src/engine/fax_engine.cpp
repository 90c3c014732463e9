#include "engine/fax_engine.h"

#include "engine/fax_receive.h"
#include "engine/fax_transmit.h"
#include "engine/primitives.h"
#include "shell/station.h"

namespace morvik {

void RunFaxEngine(Station& station) {
  FaxEngineState& s = station.fax_engine;
  s.function_code = station.request.FunctionCode();
  SetRegisters(s.io, station.request.Port());
  s.buffer_position = 0;
  Primitives p(station, s.io);
  if (s.io.data_port != 0) station.platform.ports.Out(s.io.control_port, kControlIdle);
  try {
    switch (s.function_code) {
      case kAutoStartCrystal:
      case kAutoStartLine:
      case kManualStartCrystal:
      case kManualStartLine:
      case kWeatherFax:
        RunFaxReceive(station, p);
        break;
      case kTransmitFax:
        TransmitFax(station, p);
        break;
      case kShowBufferFirst:
      case kShowBufferNext:
        ShowBuffer(station);
        break;
      case kRemapPicture:
        RemapPicture(station);
        break;
      default:
        break;  // unknown codes return after the idle write
    }
  } catch (const ClockLost&) {
    // the interface stopped delivering its clock: the call ends as an abort would end it
  }
}

}  // namespace morvik
