#include "fax/fax_reception.h"

#include "shell/main_menu.h"
#include "shell/station.h"

namespace morvik {

Screen StartFaxReception(Station& /*station*/) { return Screen{ShowMainMenu}; }
Screen RunFaxActivity(Station& /*station*/, std::uint8_t /*code*/) { return Screen{ShowMainMenu}; }

}  // namespace morvik
