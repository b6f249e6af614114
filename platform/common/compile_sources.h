// The files the program's shader compiles depend on, as the compiler reports them: for each
// compile request, every file its latest compile read or looked for (found or not). Reload
// on save (TESSAROK_WATCH=1) watches them; without that setting nothing is kept.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace standin {

// How many requests the compiler keeps outcomes for, and so how many requests' files are
// kept here: a program that asks for ever new requests drops the least recent ones.
constexpr size_t kKeptCompileRequests = 256;

struct CompileSource {
  std::string name;  // as the compile named it, for messages
  std::string path;  // absolute: a relative name is taken from the directory of the compile
};

// The compiler's side: what the latest compile of one request (its identity, as bytes) read
// or looked for, in order.
void NoteCompileSources(const std::string& request, const std::vector<std::string>& paths);

// Every file of every request's latest compile, once each.
std::vector<CompileSource> CompileSources();

// Called on the compiling thread after a note that changed what CompileSources returns,
// before the compile returns to its caller; one listener at a time.
void SetCompileSourcesListener(std::function<void()> listener);

}  // namespace standin
