#pragma once
// The main menu on the FaxScreen: the five fax receive modes, the other functions and the grey
// scale; one key starts a function. Q quits the program.
#include <string>

#include "shell/screen.h"

namespace morvik {

struct Station;

constexpr int kMenuLineWidth = 77;

Screen ShowMainMenu(Station& station);
// The menu's text rows (row number 1..30 -> text), as printed.
std::string MainMenuRow(int row);

}  // namespace morvik
