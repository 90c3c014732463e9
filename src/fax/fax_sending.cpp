#include "fax/fax_sending.h"

#include "engine/fax_engine.h"
#include "engine/primitives.h"
#include "fax/fax_reception.h"
#include "shell/station.h"

namespace morvik {

Screen SendFaxPicture(Station& station) {
  if (station.interface_port == 0) return Screen::kMainMenu;
  station.receive_mode = kTransmitFax;  // so the activity switches the tone off afterwards
  TransmitPreamble(station);
  return RunFaxActivity(station, kTransmitFax);
}

}  // namespace morvik
