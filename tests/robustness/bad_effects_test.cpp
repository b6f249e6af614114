// Effect files as a user leaves them while the renderer runs: half typed, damaged or
// hostile. Each case of tests/data/bad_effects/<case>/ is loaded in a working directory
// of its own, next to quiet copies of a good effect for every other ID. The load must
// print exactly the case's expected.txt, leave absent exactly the effects absent.txt
// names (effect 0 without one), build all the others, and leave nothing behind.
//
// expected.txt is the exact stdout, with two patterns where the compiler's wording may
// change: {*} stands for any text within a line, and a line holding only {...} for any
// number of whole lines that do not start a message of their own.
//
// A pipeline state the platform refuses is reported on stderr by the stand-in, as the
// platform's debug layer would, under one of the pipeline-creation rules: one such
// report for each "cant create" line, and no other validation error.
#include <gtest/gtest.h>
#include <standin.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "robustness/robustness_support.h"

namespace tessarok_test {
namespace {

namespace fs = std::filesystem;

fs::path CasesFolder() { return SourcePath("tests/data/bad_effects"); }

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(CasesFolder())) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string EscapeForRegex(const std::string& literal) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string escaped;
  for (char c : literal) {
    if (special.find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The expected text with its patterns as one regular expression over the whole output.
std::regex ExpectedPattern(const std::string& expected) {
  std::string pattern;
  std::istringstream lines(expected);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "{...}") {
      pattern += "(?:(?!INFO : |File Not found : |ID3D12PipelineState : )[^\\n]*\\n)*";
      continue;
    }
    size_t start = 0;
    for (size_t wildcard; (wildcard = line.find("{*}", start)) != std::string::npos; start = wildcard + 3) {
      pattern += EscapeForRegex(line.substr(start, wildcard - start)) + "[^\\n]*";
    }
    pattern += EscapeForRegex(line.substr(start)) + "\\n";
  }
  return std::regex(pattern);
}

std::set<int> AbsentEffects(const fs::path& caseFolder) {
  std::set<int> absent;
  std::ifstream in(caseFolder / "absent.txt");
  if (!in) return {0};
  for (int id; in >> id;) absent.insert(id);
  return absent;
}

int CountOccurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class BadEffects : public DeviceSuite, public testing::WithParamInterface<std::string> {};

TEST_P(BadEffects, OnlyTheBrokenEffectsAreAbsentAndEachStageSaysWhy) {
  fs::path caseFolder = CasesFolder() / GetParam();
  ScratchDirectory workingDirectory;
  CopyFolderContents(caseFolder);
  fs::remove("expected.txt");
  fs::remove("absent.txt");
  for (int id = 0; id < 8; ++id) {
    if (!fs::exists(EffectName(id))) PutQuietEffect(id);
  }
  LiveCounts before = CountLiveObjects();

  std::string output = CapturedStdout([] { device->LoadEffects(); });

  EXPECT_TRUE(std::regex_match(output, ExpectedPattern(ReadText(caseFolder / "expected.txt")))) << output;
  std::set<int> absent = AbsentEffects(caseFolder);
  for (int id = 0; id < 8; ++id) EXPECT_EQ(EffectPresent(*device, id), absent.count(id) == 0) << "effect " << id;
  int present = 8 - static_cast<int>(absent.size());
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::RootSignature), present);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::PipelineState), present);
  LiveCounts after = CountLiveObjects();
  before[static_cast<int>(standin::ObjectKind::RootSignature)] = present;
  before[static_cast<int>(standin::ObjectKind::PipelineState)] = present;
  EXPECT_EQ(LiveCountDifferences(before, after), "");
  int refusedPipelines = CountOccurrences(output, "ID3D12PipelineState : cant create");
  int pipelineRuleErrors = 0;
  for (const char* rule : {"pipeline-desc", "stage-linkage", "register-not-covered"}) {
    pipelineRuleErrors += standin::ValidationErrors(rule);
  }
  EXPECT_EQ(pipelineRuleErrors, refusedPipelines);
  EXPECT_EQ(standin::ValidationErrors(), refusedPipelines);
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadEffects, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Sources too large to keep in the tree, and the encodings an editor may save: a good
// effect behind 10 MB of comments, and one with a byte-order mark and CRLF line ends,
// both build without a word.
class GeneratedEffects : public DeviceSuite {};

TEST_F(GeneratedEffects, HugeCommentsAndAByteOrderMarkWithCrlfBuildQuietly) {
  ScratchDirectory workingDirectory;
  std::string good = ReadText(SourcePath("effects/effect0.hlsl"));
  std::string comments;
  while (comments.size() < (10u << 20)) comments += "// one line of very many that pad the effect file out\n";
  std::ofstream("effect0.hlsl", std::ios::binary) << comments << good;
  std::string crlf = "\xef\xbb\xbf";
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream("effect1.hlsl", std::ios::binary) << crlf;
  for (int id = 2; id < 8; ++id) PutQuietEffect(id);

  EXPECT_EQ(CapturedStdout([] { device->LoadEffects(); }), "");
  for (int id = 0; id < 8; ++id) EXPECT_TRUE(EffectPresent(*device, id)) << "effect " << id;
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

// An include that names a pipe (or a device) must be refused, not read: reading waits
// for a writer that never comes, or, from a device such as /dev/zero, never ends. Run as
// the real program, so that a hang ends in a failed test rather than a stalled suite.
TEST_F(GeneratedEffects, AnIncludeOfAPipeIsRefusedInsteadOfWaitedFor) {
  ScratchDirectory workingDirectory;
  std::ofstream("effect0.hlsl", std::ios::binary) << "#include \"pipe.hlsli\"\n"
                                                  << ReadText(SourcePath("effects/effect0.hlsl"));
  ASSERT_EQ(mkfifo("pipe.hlsli", 0600), 0);
  for (int id = 1; id < 8; ++id) PutQuietEffect(id);

  ProcessResult run = RunTessarok(fs::current_path(), "TESSAROK_FRAMES=1", 60);

  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string stage = "INFO : effect0.hlsl(1,2): error: '#include' : {*}pipe.hlsli{*}\n{...}\n";
  EXPECT_TRUE(std::regex_match(run.output, ExpectedPattern(stage + stage + stage))) << run.output;
}

}  // namespace
}  // namespace tessarok_test
