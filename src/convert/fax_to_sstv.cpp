#include "convert/fax_to_sstv.h"

#include "sstv/sstv_menu.h"
#include "shell/station.h"

namespace morvik {

Screen FaxToSstv(Station& /*station*/) { return Screen{ShowSstvMenu}; }

}  // namespace morvik
