// One libFuzzer target; MORVIK_FUZZ_TARGET names the reader (see tests/reliability/fuzz_inputs.h).
// Every input runs in a private working directory that is emptied before each run; libFuzzer
// itself stays in the directory it was started in.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reliability/fuzz_inputs.h"

namespace {

const morvik::fuzz::Target* target = nullptr;
std::filesystem::path work_dir, start_dir;

void EmptyWorkDir() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(work_dir, ec)) std::filesystem::remove_all(entry, ec);
}

void RemoveWorkDir() {
  std::error_code ec;
  std::filesystem::remove_all(work_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  target = morvik::fuzz::FindTarget(MORVIK_FUZZ_TARGET);
  if (!target) {
    std::fprintf(stderr, "no fuzz target %s\n", MORVIK_FUZZ_TARGET);
    std::abort();
  }
  // On a memory file system where there is one: the safe saves' fsync costs nothing there.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string dir = (base / "morvik-fuzz-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  work_dir = dir;
  start_dir = std::filesystem::current_path();
  std::atexit(RemoveWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Entered here, not at start-up: libFuzzer opens the corpus and input paths it was given
  // relative to the directory it was started in.
  std::filesystem::current_path(work_dir);
  EmptyWorkDir();
  try {
    target->run(data, size);
  } catch (const std::exception& e) {
    // A broken promise, or any failure that escaped the program's own handling: a crash.
    std::filesystem::current_path(start_dir);
    std::fprintf(stderr, "%s: %s\n", MORVIK_FUZZ_TARGET, e.what());
    std::abort();
  }
  std::filesystem::current_path(start_dir);
  return 0;
}
