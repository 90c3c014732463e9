/*
 * Gives tests a throwaway working directory, a station driven by scripted keys, and readers for
 * files, PNG snapshots and text rows. A run ends by exception: the keyboard's idle handler throws
 * ProgramExit, which unwinds out of the screen loop to the helper that swallows it.
 */
#include "support/test_rig.h"

#include "support/run_program.h"

#include <png.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/station/screen_table.h"

namespace morvik::test {

// The current directory belongs to the whole process, so two of these must nest: the inner one has
// to go first for the outer one's path to be restored properly.
TempDir::TempDir() {
  previous_ = std::filesystem::current_path();
  std::string templ = (std::filesystem::temp_directory_path() / "morvik-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so templ holds the real name only after this
  // call.
  if (!mkdtemp(templ.data())) std::abort();
  path_ = templ;
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing on a filesystem failure. Stepping
  // out first means the directory being removed is no longer the current one.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

Rig::Rig(const std::string& keys, double start_time_of_day) : platform(start_time_of_day) {
  platform.keyboard.SetScript(ParseKeyScript(keys));
  platform.keyboard.SetIdleHandler([] { throw ProgramExit{0}; });
  station = std::make_unique<Station>(platform);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

RunResult RunMorvik(const std::vector<std::string>& args) { return RunProgram(MORVIK_BINARY, args); }

// On failure width and height keep their old values, though rgb may already be resized. On success
// rgb holds three bytes per pixel, rows top down without padding.
bool ReadPng(const std::filesystem::path& file, int& width, int& height, std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

void RunUntilScriptEnds(Station& station, Screen first) {
  try {
    RunScreens(station, first);
  } catch (const ProgramExit&) {
  }
}

std::string TextRow(const Display& display, int row) {
  std::string s;
  for (int c = 1; c <= 80; ++c) s += display.CharAt(row, c);
  // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
  // empty string.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace morvik::test
