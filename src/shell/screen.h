#pragma once
// Screens that "go to" another screen return the next screen to one dispatcher loop instead of
// calling it, so a long session never deepens the stack.
namespace morvik {

struct Station;
struct Screen;
using ScreenFn = Screen (*)(Station&);

struct Screen {
  ScreenFn run = nullptr;  // nullptr ends the loop
};

// Runs screens until one returns an empty Screen. A FileFailure abandons the running screen and
// shows the menu of its side afresh: the main menu on the fax side, the SSTV menu on the SSTV side.
void RunScreens(Station& station, Screen first);

}  // namespace morvik
