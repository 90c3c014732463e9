#include "engine/fax_engine.h"

#include "engine/engine_areas.h"
#include "engine/fax_receive.h"
#include "engine/fax_screen_transfer.h"
#include "engine/fax_transmit.h"
#include "engine/primitives.h"

namespace morvik {

void RunFaxEngine(EngineAreas& areas) {
  FaxEngineState& s = areas.fax_engine;
  s.function_code = areas.request.FunctionCode();
  SetRegisters(s.io, areas.request.Port());
  s.buffer_position = 0;
  Primitives p(areas, s.io);
  if (s.io.data_port != 0) areas.platform.ports.Out(s.io.control_port, kControlIdle);
  try {
    switch (s.function_code) {
      case kAutoStartCrystal:
      case kAutoStartLine:
      case kManualStartCrystal:
      case kManualStartLine:
      case kWeatherFax:
        RunFaxReceive(areas, p);
        break;
      case kTransmitFax:
        TransmitFax(areas, p);
        break;
      case kShowBufferFirst:
      case kShowBufferNext:
        ShowBuffer(areas);
        break;
      case kRemapPicture:
        RemapPicture(areas);
        break;
      default:
        break;  // unknown codes return after the idle write
    }
  } catch (const EngineAborted&) {
    // the operator's "a": the call returns with what was drawn or sent so far
  } catch (const ClockLost&) {
    // the interface stopped delivering its clock: the call ends as an abort would end it
  }
}

}  // namespace morvik
