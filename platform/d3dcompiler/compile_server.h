// Long-lived helper processes for work that may crash, loop or run out of memory (glslang's
// HLSL front end does all three on some sources). The server is started while the caller's
// process is still small, and does the expensive preparation (glslang's symbol tables) once.
// It then forks a worker, which inherits that preparation and answers the requests the
// server passes on, each in the caller's working directory at the time of the request.
// The server bounds each request's time and the worker's memory; a worker that crashed,
// was stopped at a bound, died while idle or grew far beyond its start is replaced by a
// fresh one forked from the server's prepared state. A server found gone is started again
// and given the request once more. Both die with the caller's process, however it ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace standin::d3dcompiler {

struct CompileBounds {
  double seconds = 20;              // one request's longest time
  uint64_t bytes = uint64_t(2) << 30;  // the memory one request may take beyond the worker's start
};

enum class ServerAnswer : uint8_t {
  Answered,
  Crashed,      // the request killed the worker
  TimedOut,     // stopped at the time bound
  OutOfMemory,  // stopped at the memory bound
  Unavailable,  // no server or worker could be started
};

class CompileServer {
 public:
  using Prepare = void (*)();
  using Serve = std::vector<uint8_t> (*)(const std::vector<uint8_t>& request);

  // prepare runs once in each server process; serve once per request, in the worker.
  CompileServer(Prepare prepare, Serve serve, const CompileBounds& bounds)
      : prepare_(prepare), serve_(serve), bounds_(bounds) {}
  // Closing the socket ends the server.
  ~CompileServer();
  CompileServer(const CompileServer&) = delete;
  CompileServer& operator=(const CompileServer&) = delete;

  // Starts the server unless one runs; the first request does so too.
  void Start();
  // *answer is set when Answered.
  ServerAnswer Run(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer);

 private:
  bool StartLocked();
  bool ForkWatched(int serverSocket);
  void StopLocked();
  bool Exchange(const std::vector<uint8_t>& request, int directory, ServerAnswer* status,
                std::vector<uint8_t>* answer);

  Prepare prepare_;
  Serve serve_;
  CompileBounds bounds_;
  std::mutex mutex_;
  pid_t owner_ = -1;  // the process that started the server
  int socket_ = -1;
};

}  // namespace standin::d3dcompiler
