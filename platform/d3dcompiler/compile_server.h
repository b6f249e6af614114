// A long-lived helper process for work that may crash (glslang's HLSL front end crashes on
// some malformed sources). It is started once, while the process is still small, and does
// its expensive preparation (glslang's symbol tables) there, once. Each request then runs in
// a child forked from it, so every request starts from the same prepared state and a crash
// takes down only that child: the request fails and the server stays. Should the server
// itself die, the next request starts it again.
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

  // prepare runs once in each server process; serve once per request, in its child.
  CompileServer(Prepare prepare, Serve serve) : prepare_(prepare), serve_(serve) {}
  // Closing the socket ends the server.
  ~CompileServer();
  CompileServer(const CompileServer&) = delete;
  CompileServer& operator=(const CompileServer&) = delete;

  // Starts the server unless one runs; the first request does so too.
  void Start();
  // False when the request's child died from a signal or did not deliver its whole answer,
  // or when no server could be started.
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
