#include "compile_cache.h"

#include <common/byte_stream.h>
#include <common/compile_sources.h>
#include <standin.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "source_file.h"

namespace standin::d3dcompiler {
namespace {

// One outcome per request: a request whose input changed replaces its outcome, and one that
// no longer yields a kept outcome (its file is gone, say) drops it, so the cache holds what
// the program loads now. The bound only matters to a program that asks for many different
// requests.
constexpr size_t kMaxEntries = 256;

struct Entry {
  CompileOutcome outcome;
  std::vector<SourceRead> reads;  // every file the compile read or looked for, in order
  uint64_t lastUse = 0;
};

struct Cache {
  std::mutex mutex;
  std::map<std::string, Entry> entries;
  uint64_t uses = 0;
};

Cache& TheCache() {
  static Cache* cache = new Cache();  // left to the end of the process: compiles may run in atexit code
  return *cache;
}

std::string RequestKey(const CompileRequest& request) {
  ByteWriter writer;
  WriteRequest(writer, request);
  std::vector<uint8_t> bytes = writer.Take();
  return std::string(bytes.begin(), bytes.end());
}

// True when every file reads as it did for the kept outcome.
bool FilesUnchanged(const std::vector<SourceRead>& reads) {
  for (const SourceRead& read : reads) {
    std::string text;
    if (ReadSourceFile(read.path, &text) != read.status || text != read.text) return false;
  }
  return true;
}

// Reload on save watches what each request's latest compile read or looked for.
void NoteSources(const std::string& key, const std::vector<SourceRead>& reads) {
  std::vector<std::string> paths;
  for (const SourceRead& read : reads) paths.push_back(read.path);
  NoteCompileSources(key, paths);
}

bool FindKept(Cache& cache, const std::string& key, CompileOutcome* outcome) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.entries.find(key);
  if (found == cache.entries.end() || !FilesUnchanged(found->second.reads)) return false;
  found->second.lastUse = ++cache.uses;
  NoteSources(key, found->second.reads);
  *outcome = found->second.outcome;
  return true;
}

void EvictLeastRecentlyUsed(Cache& cache) {
  auto oldest = cache.entries.begin();
  for (auto entry = cache.entries.begin(); entry != cache.entries.end(); ++entry) {
    if (entry->second.lastUse < oldest->second.lastUse) oldest = entry;
  }
  cache.entries.erase(oldest);
}

void Keep(Cache& cache, const std::string& key, const CompileOutcome& outcome, std::vector<SourceRead> reads) {
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!outcome.reproducible) {
    cache.entries.erase(key);
    return;
  }
  if (!cache.entries.count(key) && cache.entries.size() >= kMaxEntries) EvictLeastRecentlyUsed(cache);
  Entry& entry = cache.entries[key];
  entry.outcome = outcome;
  entry.reads = std::move(reads);
  entry.lastUse = ++cache.uses;
}

}  // namespace

CompileOutcome CompileHlslFileKept(const CompileRequest& request) {
  if (HasCallerInclude(request)) return CompileHlslFile(request);
  Cache& cache = TheCache();
  const std::string key = RequestKey(request);
  CompileOutcome outcome;
  if (FindKept(cache, key, &outcome)) return outcome;
  std::vector<SourceRead> reads;
  {
    SourceReadLog log(&reads);
    outcome = CompileHlslFile(request);
  }
  NoteSources(key, reads);
  Keep(cache, key, outcome, std::move(reads));
  return outcome;
}

}  // namespace standin::d3dcompiler

namespace standin {

int KeptCompiles() {
  d3dcompiler::Cache& cache = d3dcompiler::TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return static_cast<int>(cache.entries.size());
}

}  // namespace standin
