// Settings are read once per process, so a test of a setting runs one DISABLED_ test of its
// own binary in a child process with that setting in its environment.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs the DISABLED_ test named by the filter in a child of this binary with the extra
// environment (NAME=VALUE); returns its exit code, or -1 when it did not exit.
int RunChildTest(const std::string& test, const std::vector<std::string>& environment);

}  // namespace testsupport
