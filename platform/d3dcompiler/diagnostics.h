// glslang's messages in the platform's form, "file(line,column): error: message", without
// the ones that only glslang's limits produce and without the follow-on reports of an
// error already given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace standin::d3dcompiler {

struct DiagnosticLine {
  std::string text;
  bool error = false;    // otherwise a warning or a note
  bool located = false;  // names a line of a source file
};

struct Diagnostics {
  std::vector<DiagnosticLine> lines;  // in glslang's order
  bool missingEntryPoint = false;     // glslang's link warning, reported by us as an error

  int Errors() const;
  int Warnings() const;  // and notes
  // One message a line; only those that name a source line when locatedOnly.
  std::string Text(bool locatedOnly = false) const;
};

// The text of a line (from 1) of a source file, "" when unknown.
using SourceLineReader = std::function<std::string(const std::string& file, int line)>;

// topFile names the messages that glslang gives no file (its "0:0"); the lines of the
// sources tell follow-on reports from separate faults.
Diagnostics TranslateDiagnostics(const std::string& log, const std::string& topFile,
                                 const SourceLineReader& lineOf = nullptr);

}  // namespace standin::d3dcompiler
