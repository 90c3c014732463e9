/*
 * Runs commands through the shell and reduces their wait status to an exit code, or -1 when the
 * shell did not exit normally.
 */
#include "support/run_program.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace morvik::test {

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& prefix, const std::string& stdout_to) {
  std::string command = (prefix.empty() ? "" : prefix + " ") + "'" + binary + "'";
  for (const auto& a : args) {
    std::string q = "'";
    // A quote cannot stand inside single quotes, so each one closes the string, adds an escaped
    // quote and reopens it.
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + q + "'";
  }
  command += " 2>&1 </dev/null";
  // Comes after 2>&1, so redirecting stdout to a file here leaves stderr on the pipe and in
  // r.output.
  if (!stdout_to.empty()) command += " " + stdout_to;
  RunResult r;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

int RunShell(const std::string& command) {
  const int st = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace morvik::test
