#include "compile_sources.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "settings.h"

namespace standin {
namespace {

struct RequestSources {
  std::vector<CompileSource> files;
  uint64_t lastNote = 0;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, RequestSources> byRequest;
  uint64_t notes = 0;
  std::function<void()> listener;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // left to the end of the process, as the compiles' cache is
  return *registry;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::vector<CompileSource> Resolve(const std::vector<std::string>& paths) {
  std::vector<CompileSource> files;
  std::string directory;
  for (const std::string& path : paths) {
    if (!path.empty() && path[0] == '/') {
      files.push_back({path, path});
      continue;
    }
    if (directory.empty()) directory = CurrentDirectory();
    files.push_back({path, directory + "/" + path});
  }
  return files;
}

bool SameFiles(const std::vector<CompileSource>& a, const std::vector<CompileSource>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path) return false;
  }
  return true;
}

void DropLeastRecentlyNoted(Registry& registry) {
  auto oldest = registry.byRequest.begin();
  for (auto entry = registry.byRequest.begin(); entry != registry.byRequest.end(); ++entry) {
    if (entry->second.lastNote < oldest->second.lastNote) oldest = entry;
  }
  registry.byRequest.erase(oldest);
}

}  // namespace

void NoteCompileSources(const std::string& request, const std::vector<std::string>& paths) {
  if (!GetSettings().watch) return;
  std::vector<CompileSource> files = Resolve(paths);
  Registry& registry = TheRegistry();
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.byRequest.find(request);
    bool changed = found == registry.byRequest.end() || !SameFiles(found->second.files, files);
    if (found == registry.byRequest.end() && registry.byRequest.size() >= kKeptCompileRequests) {
      DropLeastRecentlyNoted(registry);
    }
    RequestSources& entry = registry.byRequest[request];
    entry.lastNote = ++registry.notes;
    if (!changed) return;
    entry.files = std::move(files);
    listener = registry.listener;
  }
  if (listener) listener();
}

std::vector<CompileSource> CompileSources() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::vector<CompileSource> sources;
  std::set<std::string> seen;
  for (const auto& entry : registry.byRequest) {
    for (const CompileSource& file : entry.second.files) {
      if (seen.insert(file.path).second) sources.push_back(file);
    }
  }
  return sources;
}

void SetCompileSourcesListener(std::function<void()> listener) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.listener = std::move(listener);
}

}  // namespace standin
