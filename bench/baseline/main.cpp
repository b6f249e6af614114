// The raw Vulkan floor for tessarok's frame: the same effect files, scene, camera, clears
// and draws, headless, in the cheapest correct Vulkan.
//
//   bench_baseline [FRAMES [WARMUP]] [--effects DIR] [--capture FILE.png] [--reloads N]
//
// Renders WARMUP + FRAMES frames (frame indices from 0), times the last FRAMES and prints
// one line on stdout: frames, warm-up, ms per frame, and the wall-clock time (CLOCK_REALTIME,
// ns) at which the first frame was complete, so a caller can measure start-up. With
// --reloads it then times N effect reloads, each up to the end of the next frame, and adds
// their median as reload_ms. --capture writes the last frame rendered.
#include "effect_compiler.h"
#include "gpu.h"
#include "pipelines.h"
#include "renderer.h"
#include "scene_bytes.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Options {
  int frames = 300;
  int warmup = 30;
  std::string effects = ".";
  std::string capture;
  int reloads = 0;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: bench_baseline [FRAMES [WARMUP]] [--effects DIR] [--capture FILE.png] [--reloads N]\n");
  std::exit(2);
}

int ParseCount(const char* text, int minimum) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < minimum || value > 1000000) Usage();
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--effects" || arg == "--capture") && i + 1 < argc) {
      (arg == "--effects" ? options.effects : options.capture) = argv[++i];
    } else if (arg == "--reloads" && i + 1 < argc) {
      options.reloads = ParseCount(argv[++i], 1);
    } else if (positional == 0) {
      options.frames = ParseCount(argv[i], 1);
      ++positional;
    } else if (positional == 1) {
      options.warmup = ParseCount(argv[i], 0);
      ++positional;
    } else {
      Usage();
    }
  }
  return options;
}

long long WallClockNs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void WritePng(const std::string& path, const uint8_t* pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = baseline::kWidth;
  image.height = baseline::kHeight;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr)) {
    baseline::Fail(("cannot write " + path).c_str());
  }
}

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

baseline::EffectCode Compile(const Options& options, int effectId) {
  return baseline::CompileEffect(options.effects + "/effect" + std::to_string(effectId) + ".hlsl");
}

// Each reload reads and compiles both effect files again, rebuilds the pipelines and renders
// the next frame, since lavapipe compiles shaders at their first draw.
double MedianReloadMs(const Options& options, baseline::Renderer& renderer, int& frame) {
  std::vector<double> reloads;
  for (int i = 0; i < options.reloads; ++i) {
    const Clock::time_point start = Clock::now();
    renderer.ReplaceEffects(Compile(options, 0), Compile(options, 1));
    renderer.RenderFrame(frame++);
    reloads.push_back(MillisecondsSince(start));
  }
  return Median(reloads);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  baseline::Gpu gpu;
  baseline::Renderer renderer(gpu, Compile(options, 0), Compile(options, 1), baseline::BuildSceneBytes());

  renderer.RenderFrame(0);
  const long long firstFrameNs = WallClockNs();
  int frame = 1;
  const int total = options.warmup + options.frames;
  Clock::time_point start = Clock::now();
  for (; frame < total; ++frame) {
    if (frame == options.warmup) start = Clock::now();
    renderer.RenderFrame(frame);
  }
  const double ms = MillisecondsSince(start);
  const int timed = options.warmup == 0 ? options.frames - 1 : options.frames;

  std::printf("frames=%d warmup=%d ms_per_frame=%.4f first_frame_ns=%lld", options.frames, options.warmup,
              timed > 0 ? ms / timed : 0.0, firstFrameNs);
  if (options.reloads > 0) std::printf(" reload_ms=%.3f", MedianReloadMs(options, renderer, frame));
  std::printf("\n");
  if (!options.capture.empty()) WritePng(options.capture, renderer.FinalPixels());
  return 0;
}
