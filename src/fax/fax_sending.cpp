#include "fax/fax_sending.h"

#include "engine/fax_engine.h"
#include "engine/primitives.h"
#include "fax/fax_reception.h"
#include "shell/screen_frame.h"
#include "shell/station.h"

namespace morvik {

Screen SendFaxPicture(Station& station) {
  // Without an interface the picture stays in the display menu: it exists only on the screen.
  if (station.interface_port == 0) {
    ShowPanelNotice(station, "No interface");
    return Screen::kFaxDisplayMenu;
  }
  station.receive_mode = kTransmitFax;  // so the activity switches the tone off afterwards
  TransmitPreamble(station);
  return RunFaxActivity(station, kTransmitFax);
}

}  // namespace morvik
