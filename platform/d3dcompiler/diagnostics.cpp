#include "diagnostics.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace standin::d3dcompiler {
namespace {

bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return found != text.end();
}

// glslang knows nothing of the root-signature attribute, which we read ourselves, and
// closes every failed parse with a summary line that repeats an earlier message.
bool IsNoise(const std::string& line) {
  return ContainsIgnoringCase(line, "'RootSignature' : unrecognized attribute") ||
         line.find("HLSL parsing failed") != std::string::npos;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "name:12: error: text" becomes "name(12): error: text"; "name: error: text" stays, and
// glslang's file-less "0:0: error: text" becomes "topFile: error: text".
DiagnosticLine PlatformForm(const std::string& line, size_t severityAt, bool error, const std::string& topFile) {
  std::string location = line.substr(0, severityAt);
  std::string rest = line.substr(severityAt);
  if (location == "0:0" || location == "0") return {topFile + rest, error, false};
  size_t colon = location.rfind(':');
  if (colon == std::string::npos || !AllDigits(location.substr(colon + 1))) return {line, error, false};
  return {location.substr(0, colon) + "(" + location.substr(colon + 1) + ")" + rest, error, true};
}

}  // namespace

int Diagnostics::Errors() const {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [](const DiagnosticLine& line) { return line.error; }));
}

int Diagnostics::Warnings() const { return static_cast<int>(lines.size()) - Errors(); }

std::string Diagnostics::Text(bool locatedOnly) const {
  std::string text;
  for (const DiagnosticLine& line : lines) {
    if (!locatedOnly || line.located) text += line.text + "\n";
  }
  return text;
}

Diagnostics TranslateDiagnostics(const std::string& log, const std::string& topFile) {
  Diagnostics diagnostics;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || IsNoise(line)) continue;
    if (line.find("Entry point not found") != std::string::npos) {
      diagnostics.missingEntryPoint = true;
      continue;
    }
    size_t error = line.find(": error: ");
    size_t warning = line.find(": warning: ");
    size_t severityAt = std::min(error, warning);
    if (severityAt == std::string::npos) {
      diagnostics.lines.push_back({line, false, false});
      continue;
    }
    diagnostics.lines.push_back(PlatformForm(line, severityAt, severityAt == error, topFile));
    // A failed #include ends the compile on the platform; what glslang says after it
    // follows from the missing text.
    if (severityAt == error && line.find("'#include' :", severityAt) != std::string::npos) break;
  }
  return diagnostics;
}

}  // namespace standin::d3dcompiler
