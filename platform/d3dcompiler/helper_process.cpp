#include "helper_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace standin::d3dcompiler {
namespace {

// Pages of /proc/<pid>/statm: field 0 is the address space, field 1 the resident set.
uint64_t StatmBytes(pid_t pid, int field) {
  std::string path = pid ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm";
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return 0;
  unsigned long long pages[2] = {0, 0};
  int read = std::fscanf(file, "%llu %llu", &pages[0], &pages[1]);
  std::fclose(file);
  return read == 2 ? pages[field] * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Without close_range (kernels before 5.9), the open descriptors as /proc lists them.
void CloseListedDescriptorsBut(int keep) {
  DIR* listing = opendir("/proc/self/fd");
  if (!listing) return;
  std::vector<int> open;
  for (dirent* entry = readdir(listing); entry; entry = readdir(listing)) {
    int fd = std::atoi(entry->d_name);
    if (fd > STDERR_FILENO && fd != keep && fd != dirfd(listing)) open.push_back(fd);
  }
  closedir(listing);
  for (int fd : open) close(fd);
}

}  // namespace

void DieWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the signal was asked for.
  if (getppid() != parent) _exit(0);
}

void KeepOnlyDescriptors(int keep) {
  const unsigned first = STDERR_FILENO + 1;
  bool closed = true;
  if (keep > static_cast<int>(first)) closed = close_range(first, keep - 1, 0) == 0;
  closed = closed && close_range(keep < static_cast<int>(first) ? first : keep + 1, ~0U, 0) == 0;
  if (!closed) CloseListedDescriptorsBut(keep);
}

void LeaveStandardStreams() {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) return;
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  if (null > STDERR_FILENO) close(null);
}

void DieQuietlyOnFaults() {
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) std::signal(fault, SIG_DFL);
}

void BoundAddressSpace(uint64_t bytes) {
  uint64_t now = StatmBytes(0, 0);
  if (now == 0) return;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(now + bytes);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  setrlimit(RLIMIT_AS, &limit);
}

uint64_t ResidentBytes(pid_t pid) { return StatmBytes(pid, 1); }

}  // namespace standin::d3dcompiler
