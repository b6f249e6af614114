// The compile server and its worker are helpers nobody sees: one killed while idle is
// replaced without a failed compile and without a zombie, the server outlives the thread
// that started it, neither holds the program's descriptors, any working directory works as
// in the caller, every compile reads one version of each file, and kept outcomes hold
// each file once.
#include <gtest/gtest.h>
#include <signal.h>
#include <standin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hlsl_support.h"

namespace {

using hlsltest::Compiled;
using hlsltest::CompileFile;
using hlsltest::TemporaryFolder;

// The code blob's bytes, or "error: <messages>".
std::string Outcome(const std::string& path) {
  Compiled compiled;
  CompileFile(&compiled, path, "PSMain", "ps_5_0");
  if (FAILED(compiled.result)) return "error: " + compiled.ErrorText();
  return std::string(static_cast<const char*>(compiled.code->GetBufferPointer()), compiled.code->GetBufferSize());
}

std::string Shader(const std::string& value) {
  return "float4 PSMain() : SV_Target { return float4(" + value + ", 0, 0, 1); }\n";
}

struct ProcessState {
  pid_t parent = 0;
  char state = 0;
};

// From /proc/<pid>/stat; state 0 when the process is gone.
ProcessState ReadProcess(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  ProcessState process;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return process;
  std::sscanf(line.c_str() + line.rfind(')') + 2, "%c %d", &process.state, &process.parent);
  return process;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (ReadProcess(pid).parent == parent) children.push_back(pid);
  }
  return children;
}

// The only child of parent, once there is exactly one that runs (the helpers are started
// again after a kill); -1 when none shows within a while.
pid_t OnlyRunningChild(pid_t parent) {
  for (int tries = 0; tries < 500; ++tries) {
    std::vector<pid_t> children = ChildrenOf(parent);
    if (children.size() == 1 && ReadProcess(children[0]).state != 'Z') return children[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

bool NoZombieChildren() {
  for (int tries = 0; tries < 100; ++tries) {
    bool zombie = false;
    for (pid_t child : ChildrenOf(getpid())) zombie = zombie || ReadProcess(child).state == 'Z';
    if (!zombie) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(HlslCompileHelpers, AWorkerOrServerKilledWhileIdleIsReplacedAndTheNextCompileShowsTheEdit) {
  TemporaryFolder folder;
  std::string path = folder.Write("shader.hlsl", Shader("1"));
  ASSERT_EQ(Outcome(path).rfind("error: ", 0), std::string::npos);
  const char* values[] = {"0.25", "0.5", "0.75"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    pid_t server = OnlyRunningChild(getpid());
    ASSERT_GT(server, 1);
    pid_t victim = server;
    if (round != 1) victim = OnlyRunningChild(server);  // the worker, then the server, then a worker again
    ASSERT_GT(victim, 1);
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    EXPECT_TRUE(NoZombieChildren());
    folder.Write("shader.hlsl", Shader(values[round]));
    std::string edited = Outcome(path);
    EXPECT_EQ(edited.rfind("error: ", 0), std::string::npos) << edited;
    folder.Write("other.hlsl", Shader(values[round]));
    EXPECT_EQ(edited, Outcome(folder.Path() + "/other.hlsl"));
  }
}

// Every descriptor of a helper but the standard streams is one of its sockets.
bool HoldsOnlySockets(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (std::stoi(entry.path().filename()) <= 2) continue;
    if (std::filesystem::read_symlink(entry.path()).string().rfind("socket:", 0) != 0) return false;
  }
  return true;
}

// A server started by a compile on a thread that then ends lives on (its death signal is
// tied to a thread of its own), and neither helper holds the program's other descriptors.
TEST(HlslCompileHelpers, AServerStartedOnAThreadThatEndedLivesOnAndHoldsNoneOfTheProgramsDescriptors) {
  TemporaryFolder folder;
  std::string path = folder.Write("shader.hlsl", Shader("1"));
  ASSERT_EQ(Outcome(path).rfind("error: ", 0), std::string::npos);
  pid_t first = OnlyRunningChild(getpid());
  ASSERT_GT(first, 1);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  std::string compiled;
  std::thread([&] {
    folder.Write("shader.hlsl", Shader("0.5"));
    compiled = Outcome(path);
  }).join();
  EXPECT_EQ(compiled.rfind("error: ", 0), std::string::npos) << compiled;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pid_t server = OnlyRunningChild(getpid());
  ASSERT_GT(server, 1);
  EXPECT_NE(server, first);
  folder.Write("shader.hlsl", Shader("0.25"));
  EXPECT_EQ(Outcome(path).rfind("error: ", 0), std::string::npos);
  EXPECT_EQ(OnlyRunningChild(getpid()), server) << "the server was started again";
  pid_t worker = OnlyRunningChild(server);
  ASSERT_GT(worker, 1);
  EXPECT_TRUE(HoldsOnlySockets(server));
  EXPECT_TRUE(HoldsOnlySockets(worker));
  close(pipe[0]);
  close(pipe[1]);
}

// The worker is handed the caller's directory, not its name: a name longer than PATH_MAX
// or a directory deleted after the program entered it work as they do in the caller.
TEST(HlslCompileHelpers, AWorkingDirectoryTooDeepToNameOrDeletedWorksAsInTheCaller) {
  TemporaryFolder folder;
  std::string path = folder.Write("shader.hlsl", "#include \"value.hlsl\"\n" + Shader("VALUE"));
  auto expected = [&](const std::string& value) {
    folder.Write("value.hlsl", "#define VALUE " + value + "\n");
    return Outcome(path);
  };
  const std::string quarter = expected("0.25"), half = expected("0.5");
  const std::filesystem::path previous = std::filesystem::current_path();

  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  const std::string level(200, 'd');
  for (size_t depth = folder.Path().size(); depth <= PATH_MAX; depth += level.size() + 1) {
    ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(chdir(level.c_str()), 0);
  }
  folder.Write("value.hlsl", "#define VALUE 0.25\n");
  EXPECT_EQ(Outcome(path), quarter);

  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  ASSERT_EQ(mkdir("gone", 0700), 0);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir((folder.Path() + "/gone").c_str()), 0);
  folder.Write("value.hlsl", "#define VALUE 0.5\n");
  EXPECT_EQ(Outcome(path), half);
  std::filesystem::current_path(previous);
}

// Editors save by writing a new file and renaming it over the old one. Every compile
// reads each file once, so its code and its root signature come from the same version.
TEST(HlslCompileHelpers, AnIncludeReplacedByRenameDuringCompilesGivesOneVersionsContainerEachTime) {
  TemporaryFolder folder;
  std::string path = folder.Write("shader.hlsl", "#include \"part.hlsl\"\n[RootSignature(SIGNATURE)]\n" +
                                                     Shader("VALUE"));
  const std::string versions[2] = {"#define SIGNATURE \"RootFlags(0)\"\n#define VALUE 1\n",
                                   "#define SIGNATURE \"RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT)\"\n"
                                   "#define VALUE 0.5\n"};
  std::string containers[2];
  for (int version = 0; version < 2; ++version) {
    folder.Write("part.hlsl", versions[version]);
    containers[version] = Outcome(path);
    ASSERT_EQ(containers[version].rfind("error: ", 0), std::string::npos) << containers[version];
  }
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int save = 0; !done; ++save) {
      std::string saved = folder.Write("part.hlsl.new", versions[save % 2]);
      std::filesystem::rename(saved, folder.Path() + "/part.hlsl");
    }
  });
  int mixed = 0;
  for (int compile = 0; compile < 100; ++compile) {
    std::string container = Outcome(path);
    mixed += container != containers[0] && container != containers[1];
  }
  done = true;
  editor.join();
  EXPECT_EQ(mixed, 0);
}

// An include guard makes every inclusion after the first empty; the kept outcomes hold the
// header once, for all three entry points of the effect.
TEST(HlslCompileHelpers, AGuardedHeaderIncludedManyTimesIsKeptOnce) {
  TemporaryFolder folder;
  std::string header = "#ifndef HEADER\n#define HEADER\n#define VALUE 1\n";
  while (header.size() < 64 * 1024) header += "// a long comment that only makes the header larger\n";
  header += "#endif\n";
  folder.Write("header.hlsl", header);
  std::string source;
  for (int inclusion = 0; inclusion < 100; ++inclusion) source += "#include \"header.hlsl\"\n";
  source +=
      "float4 VSMain() : SV_Position { return float4(VALUE, 0, 0, 1); }\n"
      "struct Vertex { float4 position : SV_Position; };\n"
      "[maxvertexcount(1)] void GSMain(point Vertex input[1], inout PointStream<Vertex> output) {"
      " output.Append(input[0]); }\n" +
      Shader("VALUE");
  std::string path = folder.Write("effect.hlsl", source);
  int keptBefore = standin::KeptCompiles();
  size_t before = standin::KeptCompileBytes();
  for (auto [entryPoint, target] : {std::pair{"VSMain", "vs_5_0"}, {"GSMain", "gs_5_0"}, {"PSMain", "ps_5_0"}}) {
    Compiled compiled;
    CompileFile(&compiled, path, entryPoint, target);
    EXPECT_TRUE(SUCCEEDED(compiled.result)) << entryPoint << ": " << compiled.ErrorText();
  }
  EXPECT_EQ(standin::KeptCompiles(), keptBefore + 3);
  size_t kept = standin::KeptCompileBytes() - before;
  EXPECT_GT(kept, header.size() + source.size());
  EXPECT_LT(kept, header.size() + source.size() + 64 * 1024) << "the header is kept more than once";
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), 0);
}

}  // namespace
