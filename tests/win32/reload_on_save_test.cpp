// Reload on save (TESSAROK_WATCH=1, set for a child run of this binary): a save of a file a
// compile read presses F5 for the shown window with exactly the messages and key state of
// the keyboard's F5, and a save of a file no compile read presses nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>
#include <d3dcompiler.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <standin.h>

#include "test_window.h"
#include "win32/introspection.h"
#include "support/child_test.h"

using namespace win32_test;

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

const char kShader[] = "float4 VSMain(float4 p : POSITION) : SV_Position { return p; }\n";

bool Compiles(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  std::vector<WCHAR> name(wide.begin(), wide.end());
  name.push_back(0);
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT result = D3DCompileFromFile(name.data(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "VSMain", "vs_5_0",
                                      0, 0, &code, &errors);
  if (code) code->Release();
  if (errors) errors->Release();
  return SUCCEEDED(result);
}

// Delivers and dispatches the thread's messages until the window has received an F5 key-up
// or the time is up; returns what it received.
std::vector<Received> PumpUntilF5Released(std::chrono::milliseconds limit) {
  ReceivedMessages().clear();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    for (const Received& r : ReceivedMessages()) {
      if (r.message == WM_KEYUP && r.wParam == VK_F5) return ReceivedMessages();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ReceivedMessages();
}

void ExpectSameMessages(const std::vector<Received>& keyboard, const std::vector<Received>& saved) {
  ASSERT_EQ(saved.size(), keyboard.size());
  for (size_t i = 0; i < keyboard.size(); ++i) {
    EXPECT_EQ(saved[i].message, keyboard[i].message) << "message " << i;
    EXPECT_EQ(saved[i].wParam, keyboard[i].wParam) << "message " << i;
    EXPECT_EQ(saved[i].lParam, keyboard[i].lParam) << "message " << i;
  }
}

SDL_Event F5Event(bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = SDL_SCANCODE_F5;
  return event;
}

TEST(ReloadOnSave, DISABLED_ASaveIsTheKeyboardsF5) {
  char pattern[] = "/tmp/tessarok-watch-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string watched = directory + "/watched.hlsl";
  const std::string unrelated = directory + "/unrelated.hlsl";
  WriteFile(watched, kShader);
  WriteFile(unrelated, kShader);
  {
    TestWindow window("reload-on-save", RecordingProc);
    ShowWindow(window.hwnd(), SW_SHOW);
    ASSERT_TRUE(Compiles(watched));

    standin::win32::InjectEvent(window.hwnd(), F5Event(true));
    standin::win32::InjectEvent(window.hwnd(), F5Event(false));
    const std::vector<Received> keyboard = PumpUntilF5Released(std::chrono::milliseconds(1000));
    const SHORT keyboardState = GetAsyncKeyState(VK_F5);
    ASSERT_FALSE(keyboard.empty());

    WriteFile(unrelated, std::string(kShader) + "// edited\n");
    EXPECT_TRUE(PumpUntilF5Released(std::chrono::milliseconds(500)).empty()) << "a file no compile read";

    // Saved as editors that write a new file and rename it over the old one do.
    WriteFile(watched + ".new", std::string(kShader) + "// edited\n");
    ASSERT_EQ(std::rename((watched + ".new").c_str(), watched.c_str()), 0);
    const std::vector<Received> saved = PumpUntilF5Released(std::chrono::milliseconds(10000));
    ExpectSameMessages(keyboard, saved);
    EXPECT_EQ(GetAsyncKeyState(VK_F5), keyboardState);
    EXPECT_EQ(keyboardState, 0x0001) << "pressed since the last query, up now";
  }
  EXPECT_EQ(standin::LiveObjectsTotal(), 0);
  EXPECT_EQ(standin::ValidationErrors(), 0);
  std::remove(watched.c_str());
  std::remove(unrelated.c_str());
  rmdir(directory.c_str());
}

TEST(ReloadOnSave, ASaveOfACompiledFileArrivesAsTheKeyboardsF5) {
  EXPECT_EQ(testsupport::RunChildTest("ReloadOnSave.DISABLED_ASaveIsTheKeyboardsF5", {"TESSAROK_WATCH=1"}), 0);
}

}  // namespace
