// The expected record of calls, built line by line, and its comparison with the recorded one.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace tessarok_test {

// Lines are written as the record prints them: a call on one line, the fields of the
// descriptions it points to on indented lines under it. Objects are named by kind in the
// order they first appear, so the builder hands out the same names: Next("Resource").
class ExpectedRecord {
 public:
  void Call(const std::string& text) { lines.push_back(text); }
  void Field(const std::string& text) { lines.push_back("  " + text); }
  // The calls of a wait that happen only when the completed value read just before was
  // below value: whether the GPU has finished by then is the platform's timing.
  void IfBelow(unsigned long long value, const std::string& text) {
    lines.push_back("[if below " + std::to_string(value) + "] " + text);
  }
  std::string Next(const std::string& kind) { return kind + "#" + std::to_string(++counts[kind]); }

  std::vector<std::string> lines;

 private:
  std::map<std::string, int> counts;
};

inline std::string Context(const std::vector<std::string>& lines, size_t at) {
  std::string text;
  size_t from = at < 4 ? 0 : at - 4;
  for (size_t i = from; i < lines.size() && i <= at + 3; ++i) {
    text += (i == at ? "  >> " : "     ") + std::to_string(i + 1) + ": " + lines[i] + "\n";
  }
  return text.empty() ? "     (end of record)\n" : text;
}

// Empty when the records agree; otherwise the first line that differs, with the lines
// around it on both sides. "X -> *" matches X with any result; lines marked by IfBelow
// are expected only when the last "-> *" result read was below their value.
inline std::string FirstDifference(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  size_t a = 0;
  unsigned long long lastResult = 0;
  std::vector<std::string> resolved;  // the expected lines that applied, for the context
  for (size_t e = 0; e < expected.size(); ++e) {
    std::string line = expected[e];
    if (line.rfind("[if below ", 0) == 0) {
      size_t close = line.find("] ");
      unsigned long long value = std::strtoull(line.c_str() + 10, nullptr, 10);
      if (!(lastResult < value)) continue;
      line = line.substr(close + 2);
    }
    resolved.push_back(line);
    bool anyResult = line.size() > 5 && line.compare(line.size() - 5, 5, " -> *") == 0;
    std::string prefix = anyResult ? line.substr(0, line.size() - 1) : line;
    bool matches = a < actual.size() && (anyResult ? actual[a].rfind(prefix, 0) == 0 : actual[a] == line);
    if (!matches) {
      for (size_t next = e + 1; next < expected.size() && next <= e + 3; ++next) resolved.push_back(expected[next]);
      return "first difference at recorded line " + std::to_string(a + 1) + "\nexpected:\n" +
             Context(resolved, resolved.size() - 1 - (std::min)(expected.size() - 1 - e, size_t(3))) + "recorded:\n" +
             Context(actual, a);
    }
    if (anyResult) lastResult = std::strtoull(actual[a].c_str() + prefix.size(), nullptr, 10);
    ++a;
  }
  if (a < actual.size()) {
    return "the record goes on after the expected end, at line " + std::to_string(a + 1) + "\n" + Context(actual, a);
  }
  return "";
}

}  // namespace tessarok_test
