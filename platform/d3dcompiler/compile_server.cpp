#include "compile_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace standin::d3dcompiler {
namespace {

// Sockets, not pipes: a write to a server that died fails with EPIPE instead of raising
// SIGPIPE in the caller's process.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// A message travels as its length (8 bytes) and then its bytes, so a sender that dies
// half-way is told apart from one that finished.
bool SendMessage(int fd, const std::vector<uint8_t>& bytes) {
  uint64_t size = bytes.size();
  return WriteAll(fd, reinterpret_cast<const uint8_t*>(&size), sizeof size) && WriteAll(fd, bytes.data(), bytes.size());
}

bool ReceiveMessage(int fd, std::vector<uint8_t>* bytes) {
  constexpr uint64_t kMaxMessage = uint64_t(1) << 32;
  uint64_t size = 0;
  if (!ReadAll(fd, reinterpret_cast<uint8_t*>(&size), sizeof size) || size > kMaxMessage) return false;
  bytes->resize(size);
  return ReadAll(fd, bytes->data(), bytes->size());
}

// A crash in a request's child is an answer, not an event: it dies by the signal, quietly
// and without a core file, rather than in the handlers (crash reporters, sanitizers,
// fuzzers) inherited from the caller's process.
void DieQuietlyOnFaults() {
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) std::signal(fault, SIG_DFL);
}

// stdin and stdout belong to the caller's program; the server neither reads nor writes
// them, and must not keep a pipe on them open once the program has ended.
void LeaveStandardStreams() {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) return;
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  if (null > STDERR_FILENO) close(null);
}

// Ctrl+C reaches the whole process group: what it means is the caller's to decide, and the
// server ends with the caller's socket. Handlers inherited from the caller would act on a
// copy of the caller's state.
void LeaveInterruptsToCaller() {
  std::signal(SIGINT, SIG_IGN);
  for (int signal : {SIGTERM, SIGALRM}) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) std::signal(signal, SIG_DFL);
  }
}

constexpr uint8_t kAnswered = 1;
constexpr uint8_t kDied = 0;

// The process that compiles: forked from the server after its preparation, it answers one
// request after another until the server closes its socket, or until a request kills it.
class Worker {
 public:
  explicit Worker(CompileServer::Serve serve) : serve_(serve) {}

  bool Running() const { return socket_ >= 0; }

  // The worker keeps no copy of the server's socket to the caller (callerSocket), so the
  // caller sees the end of a server that died.
  void Start(int callerSocket) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    pid_t worker = fork();
    if (worker == 0) {
      close(fds[0]);
      close(callerSocket);
      Serve(fds[1]);
    }
    close(fds[1]);
    if (worker < 0) {
      close(fds[0]);
      return;
    }
    pid_ = worker;
    socket_ = fds[0];
  }

  // False when the worker died before it had answered; it is reaped then.
  bool Ask(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
    if (SendMessage(socket_, request) && ReceiveMessage(socket_, answer)) return true;
    close(socket_);
    socket_ = -1;
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
  }

 private:
  [[noreturn]] void Serve(int fd) {
    std::vector<uint8_t> request;
    while (ReceiveMessage(fd, &request)) {
      if (!SendMessage(fd, serve_(request))) break;
    }
    // _exit: the caller's atexit handlers, stdio buffers and sanitizer reports are its own.
    _exit(0);
  }

  CompileServer::Serve serve_;
  pid_t pid_ = -1;
  int socket_ = -1;
};

[[noreturn]] void ServerMain(int fd, CompileServer::Prepare prepare, CompileServer::Serve serve) {
  DieQuietlyOnFaults();
  LeaveInterruptsToCaller();
  LeaveStandardStreams();
  prepare();
  Worker worker(serve);
  worker.Start(fd);
  std::vector<uint8_t> request;
  while (ReceiveMessage(fd, &request)) {
    if (!worker.Running()) worker.Start(fd);
    std::vector<uint8_t> answer;
    bool answered = worker.Running() && worker.Ask(request, &answer);
    uint8_t status = answered ? kAnswered : kDied;
    if (!WriteAll(fd, &status, 1) || (answered && !SendMessage(fd, answer))) break;
    // A worker that died is replaced at once, so the next request need not wait for it.
    if (!worker.Running()) worker.Start(fd);
  }
  _exit(0);
}

}  // namespace

CompileServer::~CompileServer() {
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked();
}

void CompileServer::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  StartLocked();
}

bool CompileServer::StartLocked() {
  // A forked copy of the caller (a test framework's death test, say) must not talk over
  // its parent's socket; it starts a server of its own.
  if (socket_ >= 0 && owner_ != getpid()) {
    close(socket_);
    socket_ = -1;
    pid_ = -1;
  }
  if (socket_ >= 0) return true;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  pid_t server = fork();
  if (server == 0) {
    close(fds[0]);
    ServerMain(fds[1], prepare_, serve_);
  }
  close(fds[1]);
  if (server < 0) {
    close(fds[0]);
    return false;
  }
  pid_ = server;
  socket_ = fds[0];
  owner_ = getpid();
  return true;
}

// Closing the socket ends a server that still runs; either way it is reaped.
void CompileServer::StopLocked() {
  if (socket_ < 0) return;
  close(socket_);
  socket_ = -1;
  while (owner_ == getpid() && waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool CompileServer::Run(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!StartLocked()) return false;
  uint8_t status = kDied;
  bool delivered = SendMessage(socket_, request) && ReadAll(socket_, &status, 1);
  bool whole = delivered && (status != kAnswered || ReceiveMessage(socket_, answer));
  if (!whole) StopLocked();
  return whole && status == kAnswered;
}

}  // namespace standin::d3dcompiler
