#pragma once
// Runs one of the built programs (morvik-convert, morvik-encode, ...) in the current directory.
#include <string>
#include <vector>

#include "support/test_rig.h"

namespace morvik::test {

// The arguments are each quoted for the shell; stdout and stderr are gathered together.
// `prefix`: shell text put before the command (assignments such as "SDL_AUDIODRIVER=x", or
// "ulimit -f 8; exec timeout 20"). `stdout_to`: a redirection of standard output alone
// (">/dev/full", ">&-"); the result then holds standard error only.
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& prefix = "", const std::string& stdout_to = "");
// A shell command line (ImageMagick's convert, making fixture pictures); its exit status.
int RunShell(const std::string& command);

}  // namespace morvik::test
