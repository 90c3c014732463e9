#pragma once
// Test helpers: a private working directory, an in-process platform and station, and running
// the real program binary.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/key_script.h"
#include "platform/platform.h"
#include "shell/screen.h"
#include "shell/station.h"

namespace morvik::test {

// Creates a fresh directory, makes it the current directory, and removes it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_, previous_;
};

// A headless platform and station in-process. A menu wait with no script left ends the run by
// throwing ProgramExit{0}, as the headless front end does.
struct Rig {
  explicit Rig(const std::string& keys = "", double start_time_of_day = 12 * 3600.0);
  Platform platform;
  std::unique_ptr<Station> station;
  Station& st() { return *station; }
};

// Runs screens from `first` until the key script is used up (the ProgramExit a rig's idle
// handler throws, or one the program throws, ends it).
void RunUntilScriptEnds(Station& station, Screen first);
// Text row `row` (1..25) of the text screen, without its trailing blanks.
std::string TextRow(const Display& display, int row);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

struct RunResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};
// Runs the built program with the arguments (each quoted for the shell) in the current directory.
RunResult RunMorvik(const std::vector<std::string>& args);

// Reads an 8-bit RGB PNG (as the snapshots are written): width, height and rgb bytes.
bool ReadPng(const std::filesystem::path& file, int& width, int& height, std::vector<std::uint8_t>& rgb);

}  // namespace morvik::test
