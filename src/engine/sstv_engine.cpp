#include "engine/sstv_engine.h"

#include "engine/primitives.h"
#include "engine/sstv_receive.h"
#include "engine/sstv_transmit.h"
#include "shell/station.h"

namespace morvik {

void RunSstvEngine(Station& station) {
  SstvEngineState s;
  s.function_code = station.request.FunctionCode();
  SetRegisters(s.io, station.request.Port());
  s.write_position = 0;
  Primitives p(station, s.io);
  if (s.io.data_port != 0) station.platform.ports.Out(s.io.control_port, kControlIdle);
  try {
    switch (s.function_code) {
      case kRobotBw8:
      case kRobotBw36:
      case kRobotColour36:
      case kRobotColour72:
      case kScottie1:
      case kScottie2:
      case kAmigaAvt94:
      case kRobotBw36Free:
        RunSstvReceive(station, p, s);
        break;
      case kSendBw8:
      case kSendBw36:
        RunSstvSend(station, p, s);
        break;
      case kReduceFaxScreen:
        ReduceFaxScreen(station);
        break;
      default:
        break;  // unknown codes return after the idle write
    }
  } catch (const ClockLost&) {
    // the interface stopped delivering its clock: the call ends as an abort would end it
  }
}

}  // namespace morvik
