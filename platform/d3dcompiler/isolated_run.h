// Runs a piece of work in a child process, so that a crash inside it (glslang's HLSL
// front end crashes on some malformed sources) cannot take the renderer down.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace standin::d3dcompiler {

// Forks, runs `work` in the child and hands its bytes back. False when the child could
// not be started, died from a signal, or did not deliver its whole result.
bool RunIsolated(const std::function<std::vector<uint8_t>()>& work, std::vector<uint8_t>* result);

}  // namespace standin::d3dcompiler
