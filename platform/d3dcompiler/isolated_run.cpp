#include "isolated_run.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace standin::d3dcompiler {
namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A crash in the child is an answer, not an event: it dies by the signal, quietly and
// without a core file, rather than in the handlers (crash reporters, sanitizers, fuzzers)
// it inherited from this process.
void DieQuietlyOnFaults() {
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) std::signal(fault, SIG_DFL);
}

// The result travels as its length (8 bytes) and then its bytes, so a child that dies
// half-way is told apart from one that finished.
[[noreturn]] void RunChild(int fd, const std::function<std::vector<uint8_t>()>& work) {
  DieQuietlyOnFaults();
  std::vector<uint8_t> bytes = work();
  uint64_t size = bytes.size();
  bool sent = WriteAll(fd, reinterpret_cast<const uint8_t*>(&size), sizeof size) &&
              WriteAll(fd, bytes.data(), bytes.size());
  // _exit: the parent's atexit handlers, stdio buffers and sanitizer reports are its own.
  _exit(sent ? 0 : 1);
}

std::vector<uint8_t> ReadToEnd(int fd) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

bool Unframe(const std::vector<uint8_t>& framed, std::vector<uint8_t>* result) {
  uint64_t size = 0;
  if (framed.size() < sizeof size) return false;
  std::memcpy(&size, framed.data(), sizeof size);
  if (framed.size() - sizeof size != size) return false;
  result->assign(framed.begin() + sizeof size, framed.end());
  return true;
}

}  // namespace

bool RunIsolated(const std::function<std::vector<uint8_t>()>& work, std::vector<uint8_t>* result) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    RunChild(fds[1], work);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return false;
  }
  std::vector<uint8_t> framed = ReadToEnd(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return finished && Unframe(framed, result);
}

}  // namespace standin::d3dcompiler
