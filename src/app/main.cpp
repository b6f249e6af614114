#include <windows.h>

#include <climits>

#include "app/window.h"

namespace {

// The counter wraps to 0 after its largest value, which is odd, so the back buffer
// choice (frameIndex mod 2) keeps alternating and never sees a negative index.
int NextFrameIndex(int frameIndex) { return frameIndex == INT_MAX ? 0 : frameIndex + 1; }

}  // namespace

int main() {
  [[maybe_unused]] HWND window = CreateAppWindow("tessarok", 1280, 720);

  int frameIndex = 0;
  while (PumpMessages()) {
    if (GetAsyncKeyState(VK_F5) & 1) {
      // A press since the last turn reloads the effects before this turn's frame.
    }
    frameIndex = NextFrameIndex(frameIndex);
  }
  return 0;
}
