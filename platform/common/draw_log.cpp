#include "draw_log.h"

#include <mutex>

namespace standin {
namespace {

struct DrawLog {
  std::mutex mutex;
  DrawRecord ring[kDrawLogSize] = {};
  int total = 0;
};

DrawLog& Log() {
  static DrawLog log;
  return log;
}

int KeptCount(const DrawLog& log) { return log.total < kDrawLogSize ? log.total : kDrawLogSize; }

}  // namespace

void LogDraw(const DrawRecord& draw) {
  DrawLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.ring[log.total % kDrawLogSize] = draw;
  log.total++;
}

int RecordedDrawCount() {
  DrawLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  return KeptCount(log);
}

DrawRecord RecordedDraw(int index) {
  DrawLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  int kept = KeptCount(log);
  if (index < 0 || index >= kept) return DrawRecord{};
  return log.ring[(log.total - kept + index) % kDrawLogSize];
}

void ResetDrawLog() {
  DrawLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.total = 0;
}

}  // namespace standin
