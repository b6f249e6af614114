// An effect with three entry points that includes a 1 MB header with an include guard
// INCLUSIONS times (default 100; 1 for the comparison):
//
//   bench_include_heavy [INCLUSIONS]
//
// prints the time of its three compiles, how much the program's resident memory grew with
// their kept outcomes, and the mean time of a kept answer (one entry point, ten times).
#include <d3dcompiler.h>
#include <standin.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

bool Compile(const std::string& path, const char* entryPoint, const char* target) {
  std::u16string wide(path.begin(), path.end());
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT result = D3DCompileFromFile(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr,
                                      D3D_COMPILE_STANDARD_FILE_INCLUDE, entryPoint, target, 0, 0, &code, &errors);
  if (errors) {
    std::fprintf(stderr, "%s: %s\n", entryPoint, static_cast<const char*>(errors->GetBufferPointer()));
    errors->Release();
  }
  if (code) code->Release();
  return SUCCEEDED(result);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int inclusions = argc > 1 ? std::atoi(argv[1]) : 100;
  char pattern[] = "/tmp/tessarok_include_heavy_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;

  // A thousand declarations and comments up to 1 MB: glslang's own work stays small, so
  // the figures show what the inclusions cost.
  std::string header = "#ifndef HEADER\n#define HEADER\n";
  for (int i = 0; i < 1000; i++) header += "static const float pad" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  while (header.size() < (1 << 20)) header += "// a comment line that stands for the rest of a large header\n";
  header += "#endif\n";
  std::ofstream(folder + "/header.hlsl", std::ios::binary) << header;
  std::string source;
  for (int i = 0; i < inclusions; i++) source += "#include \"header.hlsl\"\n";
  source +=
      "struct Vertex { float4 position : SV_Position; };\n"
      "Vertex VSMain() { Vertex v; v.position = float4(pad1, 0, 0, 1); return v; }\n"
      "[maxvertexcount(1)] void GSMain(point Vertex input[1], inout PointStream<Vertex> output) {"
      " output.Append(input[0]); }\n"
      "float4 PSMain() : SV_Target { return float4(pad2, 0, 0, 1); }\n";
  const std::string path = folder + "/effect.hlsl";
  std::ofstream(path, std::ios::binary) << source;

  long before = ResidentKilobytes();
  auto start = std::chrono::steady_clock::now();
  bool compiled = Compile(path, "VSMain", "vs_5_0") && Compile(path, "GSMain", "gs_5_0") &&
                  Compile(path, "PSMain", "ps_5_0");
  double compiles = MillisecondsSince(start);
  long grown = ResidentKilobytes() - before;
  constexpr int kAnswers = 10;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kAnswers; i++) compiled = Compile(path, "PSMain", "ps_5_0") && compiled;
  double kept = MillisecondsSince(start) / kAnswers;
  std::printf("%d inclusions: three compiles %.0f ms, resident memory +%.1f MB, kept answer %.2f ms%s\n",
              inclusions, compiles, grown / 1024.0, kept, compiled ? "" : " (a compile failed)");
  std::filesystem::remove_all(folder);
  return compiled ? 0 : 1;
}
