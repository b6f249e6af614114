// Times what the tessarok binary cannot report by itself, with the system's own code:
//
//   bench_probe startup   runs main's start-up sequence and the first frame, then prints
//                         first_frame_ns=<CLOCK_REALTIME when that frame's Present returned>,
//                         so the caller measures process start to the first presented frame.
//   bench_probe reload    after a warm-up, times LoadEffects plus the next frame (lavapipe
//                         compiles shaders at their first draw) several times; prints the
//                         median as reload_ms and the median plain frame as frame_ms.
//   bench_probe reload-edited
//                         the same, with effect1.hlsl of the working directory edited before
//                         each reload (a numbered comment line appended, so the file's bytes
//                         change and its compiles run again); the file is put back at the end.
//   bench_probe save      the author's loop, with TESSAROK_WATCH=1: after a warm-up, saves
//                         effect1.hlsl of the working directory (a numbered comment line
//                         appended) and runs main's loop, F5 test included, until the frame
//                         of the reload that the save brought has been presented; prints the
//                         median time from the save to that Present's return as save_to_frame_ms.
//                         The file is put back at the end.
//   bench_probe render N  renders frames 0 to N-1 (for an image check with TESSAROK_CAPTURE).
//   bench_probe steps     where start-up and F5 spend their time: main_ns (CLOCK_REALTIME at
//                         main's entry, for the caller to time the process start), then the
//                         milliseconds and resident memory of each step of main's start-up,
//                         of one warm D3DCompileFromFile per effect entry point, of a reload
//                         and its first frame, and of the teardown; one key=value per line.
//
// Run it inside effects/, headless (TESSAROK_HEADLESS=1) and with TESSAROK_VSYNC=0.
#include "app/frame.h"
#include "app/scene.h"
#include "app/window.h"
#include "device/device.h"

#include <d3dcompiler.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kInstanceCount = 256;
constexpr int kWarmupFrames = 30;
constexpr int kReloads = 5;
constexpr int kPlainFrames = 10;
constexpr int kSaves = 5;
constexpr double kSaveTimeoutMs = 10000;

long long WallClockNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The scene and the device as main builds them before its loop.
struct Program {
  explicit Program(HWND window) : device(window) {
    std::vector<Vertex> vertices = BuildCubeVertices();
    device.CreateVertexBuffer(0, vertices.data(), static_cast<UINT>(vertices.size() * sizeof(Vertex)),
                              sizeof(Vertex));
    instances = BuildInstances(kInstanceCount);
  }

  // One turn of the main loop without the F5 test.
  void Frame() {
    PumpMessages();
    RenderFrame(device, frameConstants, instances, renderTargetIds, frameIndex);
    ++frameIndex;
  }

  // One turn of main's loop; true when F5 reloaded the effects before its frame.
  bool Turn() {
    PumpMessages();
    const bool reload = (GetAsyncKeyState(VK_F5) & 1) != 0;
    if (reload) device.LoadEffects();
    RenderFrame(device, frameConstants, instances, renderTargetIds, frameIndex);
    ++frameIndex;
    return reload;
  }

  Device device;
  FrameConstants frameConstants;
  std::vector<InstanceData> instances;
  std::vector<int> renderTargetIds = {2, 3, 4, 5};
  int frameIndex = 0;
};

template <typename Step>
double TimeMs(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int Startup() {
  Program program(CreateAppWindow("tessarok", 1280, 720));
  program.Frame();
  std::printf("first_frame_ns=%lld\n", WallClockNs());
  return 0;
}

std::string ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

int Reload(bool editEffect) {
  const char* edited = "effect1.hlsl";
  const std::string original = editEffect ? ReadFile(edited) : std::string();
  if (editEffect && original.empty()) {
    std::fprintf(stderr, "bench_probe: %s is missing or empty\n", edited);
    return 1;
  }
  Program program(CreateAppWindow("tessarok", 1280, 720));
  for (int i = 0; i < kWarmupFrames; ++i) program.Frame();
  std::vector<double> reloads;
  std::vector<double> frames;
  for (int r = 0; r < kReloads; ++r) {
    if (editEffect) WriteFile(edited, original + "// edit " + std::to_string(r + 1) + "\n");
    reloads.push_back(TimeMs([&] {
      program.device.LoadEffects();
      program.Frame();
    }));
    for (int i = 0; i < kPlainFrames; ++i) frames.push_back(TimeMs([&] { program.Frame(); }));
  }
  if (editEffect) WriteFile(edited, original);
  std::printf("reload_ms=%.3f frame_ms=%.3f\n", Median(reloads), Median(frames));
  return 0;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int SaveToFrame() {
  const char* edited = "effect1.hlsl";
  const std::string original = ReadFile(edited);
  if (original.empty()) {
    std::fprintf(stderr, "bench_probe: %s is missing or empty\n", edited);
    return 1;
  }
  Program program(CreateAppWindow("tessarok", 1280, 720));
  for (int i = 0; i < kWarmupFrames; ++i) program.Frame();
  std::vector<double> saves;
  for (int s = 0; s < kSaves; ++s) {
    GetAsyncKeyState(VK_F5);  // no press left over
    WriteFile(edited, original + "// save " + std::to_string(s + 1) + "\n");
    const auto saved = std::chrono::steady_clock::now();
    while (!program.Turn()) {
      if (MsSince(saved) > kSaveTimeoutMs) {
        std::fprintf(stderr, "bench_probe: no reload %.0f ms after a save (is TESSAROK_WATCH=1 set?)\n",
                     kSaveTimeoutMs);
        WriteFile(edited, original);
        return 1;
      }
    }
    saves.push_back(MsSince(saved));
    for (int i = 0; i < kPlainFrames; ++i) program.Frame();
  }
  WriteFile(edited, original);
  std::printf("save_to_frame_ms=%.3f\n", Median(saves));
  return 0;
}

// VmRSS and VmHWM of this process in MB.
void PrintMemory(const char* step) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0 || line.compare(0, 6, "VmHWM:") == 0) {
      std::printf("%s_%s_mb=%.1f\n", step, line.compare(0, 5, "VmRSS") == 0 ? "rss" : "hwm",
                  std::atof(line.c_str() + 6) / 1024.0);
    }
  }
}

void PrintStep(const char* step, double ms) {
  std::printf("%s_ms=%.3f\n", step, ms);
  PrintMemory(step);
}

// One D3DCompileFromFile per entry point of each shipped effect, as LoadEffects asks for them.
void TimeCompiles() {
  static const struct {
    const char* entryPoint;
    const char* target;
  } kStages[] = {{"VSMain", "vs_5_0"}, {"GSMain", "gs_5_0"}, {"PSMain", "ps_5_0"}};
  double total = 0;
  for (const wchar_t* file : {L"effect0.hlsl", L"effect1.hlsl"}) {
    std::vector<WCHAR> name(file, file + std::wcslen(file) + 1);
    for (const auto& stage : kStages) {
      ID3DBlob* code = nullptr;
      ID3DBlob* messages = nullptr;
      const double ms = TimeMs([&] {
        D3DCompileFromFile(name.data(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, stage.entryPoint, stage.target, 0,
                           0, &code, &messages);
      });
      std::printf("compile_%ls_%s_ms=%.3f\n", file, stage.entryPoint, ms);
      total += ms;
      if (code) code->Release();
      if (messages) messages->Release();
    }
  }
  std::printf("compile_total_ms=%.3f\n", total);
}

int Steps() {
  std::printf("main_ns=%lld\n", WallClockNs());
  HWND window = nullptr;
  PrintStep("window", TimeMs([&] { window = CreateAppWindow("tessarok", 1280, 720); }));
  Program* program = nullptr;
  PrintStep("device", TimeMs([&] { program = new Program(window); }));
  PrintStep("first_frame", TimeMs([&] { program->Frame(); }));
  PrintStep("second_frame", TimeMs([&] { program->Frame(); }));
  TimeCompiles();
  PrintStep("load_effects", TimeMs([&] { program->device.LoadEffects(); }));
  PrintStep("frame_after_load", TimeMs([&] { program->Frame(); }));
  PrintStep("next_frame", TimeMs([&] { program->Frame(); }));
  PrintStep("teardown", TimeMs([&] { delete program; }));
  std::printf("exit_ns=%lld\n", WallClockNs());
  std::fflush(stdout);
  return 0;
}

int Render(int frames) {
  Program program(CreateAppWindow("tessarok", 1280, 720));
  for (int i = 0; i < frames; ++i) program.Frame();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (argc == 2 && mode == "startup") return Startup();
  if (argc == 2 && mode == "reload") return Reload(false);
  if (argc == 2 && mode == "reload-edited") return Reload(true);
  if (argc == 2 && mode == "steps") return Steps();
  if (argc == 2 && mode == "save") return SaveToFrame();
  const int frames = argc == 3 ? std::atoi(argv[2]) : 0;
  if (mode == "render" && frames > 0) return Render(frames);
  std::fprintf(stderr, "usage: bench_probe startup|reload|reload-edited|save|steps|render FRAMES\n");
  return 2;
}
