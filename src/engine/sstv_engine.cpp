#include "engine/sstv_engine.h"

#include "engine/engine_areas.h"
#include "engine/fax_screen_reduction.h"
#include "engine/primitives.h"
#include "engine/sstv_receive.h"
#include "engine/sstv_transmit.h"

namespace morvik {

void RunSstvEngine(EngineAreas& areas) {
  SstvEngineState s;
  s.function_code = areas.request.FunctionCode();
  SetRegisters(s.io, areas.request.Port());
  s.write_position = 0;
  Primitives p(areas, s.io);
  if (s.io.data_port != 0) areas.platform.ports.Out(s.io.control_port, kControlIdle);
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
        RunSstvReceive(areas, p, s);
        break;
      case kSendBw8:
      case kSendBw36:
        RunSstvSend(areas, p, s);
        break;
      case kReduceFaxScreen:
        ReduceFaxScreen(areas);
        break;
      default:
        break;  // unknown codes return after the idle write
    }
  } catch (const EngineAborted&) {
    // the operator's "a": the call returns with what was received or sent so far
  } catch (const ClockLost&) {
    // the interface stopped delivering its clock: the call ends as an abort would end it
  }
}

}  // namespace morvik
