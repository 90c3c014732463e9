#pragma once
// The station's one table from screen identifiers to the screens, and the dispatcher that runs
// them.
#include "shell/screen.h"

namespace morvik {

struct Station;
using ScreenFn = Screen (*)(Station&);

// The function that shows `screen`; nullptr for Screen::kEnd.
ScreenFn ScreenFunction(Screen screen);

// Runs screens until one returns Screen::kEnd. A FileFailure abandons the running screen and
// shows the menu of its side afresh: the main menu on the fax side, the SSTV menu on the SSTV side.
void RunScreens(Station& station, Screen first);

}  // namespace morvik
