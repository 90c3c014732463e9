#pragma once
// One whole run of the program from parsed options: start-up, menus, end. Returns the exit status.
namespace morvik {
struct Options;
int RunProgram(const Options& options);
}  // namespace morvik
