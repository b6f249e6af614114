// Long-lived helper processes for work that may crash (glslang's HLSL front end crashes on
// some malformed sources). The server is started once, while the caller's process is still
// small, and does the expensive preparation (glslang's symbol tables) once. It then forks a
// worker, which inherits that preparation and answers the requests the server passes on.
// A request that crashes the worker fails, and the server forks a new worker from its own
// prepared state for the next. Should the server itself die, the next request starts it again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace standin::d3dcompiler {

class CompileServer {
 public:
  using Prepare = void (*)();
  using Serve = std::vector<uint8_t> (*)(const std::vector<uint8_t>& request);

  // prepare runs once in each server process; serve once per request, in the worker.
  CompileServer(Prepare prepare, Serve serve) : prepare_(prepare), serve_(serve) {}
  // Closing the socket ends the server.
  ~CompileServer();
  CompileServer(const CompileServer&) = delete;
  CompileServer& operator=(const CompileServer&) = delete;

  // Starts the server unless one runs; the first request does so too.
  void Start();
  // False when the worker died before it had answered (a crash), or when no server could
  // be started.
  bool Run(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer);

 private:
  bool StartLocked();
  void StopLocked();

  Prepare prepare_;
  Serve serve_;
  std::mutex mutex_;
  pid_t pid_ = -1;
  pid_t owner_ = -1;  // the process that started the server
  int socket_ = -1;
};

}  // namespace standin::d3dcompiler
