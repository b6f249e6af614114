// The scene main builds: the generator runs on from its state, so only the first build in
// a process is the program's, and every suite of this binary shares it.
#pragma once

#include <vector>

#include "app/scene.h"

namespace tessarok_test {

inline const std::vector<InstanceData>& ProgramInstances() {
  static const std::vector<InstanceData> instances = BuildInstances(256);
  return instances;
}

}  // namespace tessarok_test
