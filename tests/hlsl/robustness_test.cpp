// Sources the compiler must survive (empty, binary, huge, unterminated, BOM and CRLF),
// include handling (the standard search, none, the caller's) and unusual file names: an
// outcome every time, never a crash or a hang, and no blob left alive.
#include <common/shader_container.h>
#include <gtest/gtest.h>
#include <standin.h>

#include <filesystem>
#include <map>

#include "hlsl_support.h"

namespace {

using hlsltest::Compiled;
using hlsltest::CompileFile;

// Each test writes shader files into a temporary folder, compiles them and checks the result code,
// the code blob and a fragment of the error text. CompileFile fills a Compiled with all three, and
// one test calls D3DCompileFromFile itself and so releases the blob by hand. The include tests
// vary the last argument of CompileFile: left out, null, or a handler that serves headers from
// memory. TearDown then counts live blobs, so every test must have let go of its blobs by the time
// its body returns.
class HlslRobustness : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps googletest from running the test body, so no test writes files
  // without a folder.
  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }
  // Runs after the body has returned and its locals are destroyed, so a blob still counted here is
  // one that nobody released.
  void TearDown() override { EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), 0); }
  std::string Write(const std::string& name, const std::string& content) { return folder_.Write(name, content); }

  // Must stay ahead of directory_: members are initialised in declaration order, and directory_
  // binds to what folder_.Path() returns.
  hlsltest::TemporaryFolder folder_;
  const std::string& directory_ = folder_.Path();
};

const char kShader[] = "float4 PSMain() : SV_Target { return 1; }\n";

TEST_F(HlslRobustness, HostileSourcesGiveAnOutcomeNeverACrash) {
  std::string binary;
  // 7919 is odd, so each run of 256 steps yields every byte value once, zero and non-ASCII bytes
  // included. The first byte is 0, so the error is expected at (1,1).
  for (int i = 0; i < 4096; i++) binary += static_cast<char>((i * 7919) & 0xff);
  // Grows to at least 10 MiB (10u << 20 is 10485760). Each line ends in a newline, so the shader
  // appended later is not swallowed by the last comment.
  std::string comments;
  while (comments.size() < (10u << 20)) comments += "// a comment line, one of very many, padding the file out\n";
  struct Case {
    const char* name;
    std::string content;
    bool compiles;
    const char* message;  // for those that do not
  };
  const Case cases[] = {
      {"empty.hlsl", "", false, ": error: entry point 'PSMain' not found"},
      {"binary.hlsl", binary, false, "binary.hlsl(1,1): error: "},
      {"nul.hlsl", std::string("float4 PSMain() : SV_Target {\0 return 1; }\n", 44), false, "nul.hlsl(1,30): error: "},
      {"comments.hlsl", comments + kShader, true, ""},
      {"unterminated_comment.hlsl", std::string(kShader) + "/* never closed\n", false,
       "unterminated_comment.hlsl(2,1): error: 'comment' : End of input in comment"},
      {"unterminated_string.hlsl", std::string(kShader) + "static const string s = \"never closed\n", false,
       "unterminated_string.hlsl(2,25): error: 'string' : End of line in string"},
      {"bom_crlf.hlsl",
       "\xef\xbb\xbf"
       "float4 PSMain() : SV_Target\r\n{\r\n  return 1;\r\n}\r\n",
       true, ""},
      {"bom_crlf_error.hlsl",
       "\xef\xbb\xbf"
       "float4 PSMain() : SV_Target\r\n{\r\n  return 1\r\n}\r\n",
       false, "bom_crlf_error.hlsl(4,1): error: ';' : Expected"},
      {"huge_register.hlsl",
       "Texture2D t : register(t20000);\nSamplerState s;\n"
       "float4 PSMain() : SV_Target { return t.Sample(s, 0.5); }\n",
       false, "huge_register.hlsl(1): error: register 't20000' is beyond the highest supported, 16383"},
  };
  for (const Case& c : cases) {
    Compiled compiled;
    CompileFile(&compiled, Write(c.name, c.content), "PSMain", "ps_5_0");
    if (c.compiles) {
      EXPECT_EQ(compiled.result, S_OK) << c.name << "\n" << compiled.ErrorText();
      EXPECT_NE(compiled.code, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(compiled.result, E_FAIL) << c.name;
    EXPECT_EQ(compiled.code, nullptr) << c.name;
    // Looks for a fragment, since the text may hold a folder before the file name and further
    // messages after it.
    EXPECT_NE(compiled.ErrorText().find(c.message), std::string::npos) << c.name << "\n" << compiled.ErrorText();
  }
}

TEST_F(HlslRobustness, WithoutAnIncludeHandlerEveryIncludeFails) {
  // The header does exist beside main.hlsl, so the failure expected below comes from the null
  // handler and not from a file that cannot be found.
  Write("header.hlsli", "float Value() { return 1; }\n");
  std::string path = Write("main.hlsl", "#include \"header.hlsli\"\nfloat4 PSMain() : SV_Target { return Value(); }\n");
  Compiled compiled;
  CompileFile(&compiled, path, "PSMain", "ps_5_0", 0, nullptr, nullptr);
  EXPECT_EQ(compiled.result, E_FAIL);
  EXPECT_NE(compiled.ErrorText().find(
                "main.hlsl(1,2): error: '#include' : not allowed: the compile was given no include handler"),
            std::string::npos)
      << compiled.ErrorText();
}

// The current directory for one scope, as a program that compiles from its project's root.
class WorkingDirectory {
 public:
  // previous_ is initialised before the body runs, so it holds the old directory and not the new
  // one. The current directory belongs to the whole process, so it has to be put back.
  explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST_F(HlslRobustness, TheStandardHandlerSearchesTheIncludingFolderThenTheCurrentOne) {
  // Looked up from shaders/ this name would be shaders/shaders/common.hlsli, which does not exist,
  // so it is found only through the current directory.
  Write("shaders/ps.hlsl", "#include \"shaders/common.hlsli\"\nfloat4 PSMain() : SV_Target { return Value(); }\n");
  Write("shaders/common.hlsli", "#include \"colour.hlsli\"\nfloat Value() { return Colour(); }\n");
  Write("shaders/colour.hlsli", "float Colour() { return 1; }\n");
  Write("shaders/near.hlsl", "#include \"common.hlsli\"\nfloat4 PSMain() : SV_Target { return Value(); }\n");
  // A decoy: if the current directory were searched first, near.hlsl would pick up this header and
  // its #error would fail the compile.
  Write("common.hlsli", "#error the current folder's header was taken before the including folder's\n");
  Write("shaders/absent.hlsl", "#include \"absent.hlsli\"\nfloat4 PSMain() : SV_Target { return 1; }\n");
  struct Case {
    const char* file;
    const char* message;  // empty for a compile that succeeds
  };
  const Case cases[] = {
      {"shaders/ps.hlsl", ""},    // from the current folder, and what it includes from its own
      {"shaders/near.hlsl", ""},  // the including folder's header, not the current folder's
      {"shaders/absent.hlsl",
       "shaders/absent.hlsl(1,2): error: '#include' : cannot find include file 'shaders/absent.hlsli' or "
       "'absent.hlsli'"},
  };
  // Set before the loop because the cases name their files relative to this directory. The
  // destructor restores the old one even when an expectation fails.
  WorkingDirectory root(directory_);
  for (const Case& c : cases) {
    Compiled compiled;
    CompileFile(&compiled, c.file, "PSMain", "ps_5_0");
    if (*c.message == 0) {
      EXPECT_EQ(compiled.result, S_OK) << c.file << "\n" << compiled.ErrorText();
      continue;
    }
    EXPECT_EQ(compiled.result, E_FAIL) << c.file;
    EXPECT_NE(compiled.ErrorText().find(c.message), std::string::npos) << c.file << "\n" << compiled.ErrorText();
  }
}

// Serves includes from memory and records what the compiler asked for.
class MemoryInclude final : public ID3DInclude {
 public:
  // Open hands out pointers into these strings, so an entry must not be changed or erased while
  // the compiler has it open.
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;
  // Parallel to opened: the same index describes the same call.
  std::vector<LPCVOID> parents;
  int open = 0;

  // Finds a header by its exact name and ignores the include type. An unknown name returns before
  // anything is recorded, so opened, parents and open reflect successful calls alone.
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                 UINT* bytes) override {
    auto found = files.find(fileName);
    if (found == files.end()) return E_FAIL;
    opened.push_back(fileName);
    parents.push_back(parentData);
    *data = found->second.data();
    *bytes = static_cast<UINT>(found->second.size());
    open++;
    return S_OK;
  }
  // Frees nothing, because the bytes still belong to files; it only balances the count.
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
    open--;
    return S_OK;
  }
};

TEST_F(HlslRobustness, TheCallersIncludeHandlerServesNestedIncludes) {
  MemoryInclude include;
  include.files["outer.hlsli"] = "#include \"inner.hlsli\"\nfloat Outer() { return Inner(); }\n";
  // SIGNATURE is defined two includes deep and used in main.hlsl's attribute, so the root
  // signature checked below shows that macros from nested headers reach it.
  include.files["inner.hlsli"] = "float Inner() { return 1; }\n#define SIGNATURE \"CBV(b0)\"\n";
  std::string path = Write("main.hlsl",
                           "#include \"outer.hlsli\"\n[RootSignature(SIGNATURE)]\n"
                           "float4 VSMain() : SV_Position { return Outer(); }\n");
  Compiled compiled;
  CompileFile(&compiled, path, "VSMain", "vs_5_0", 0, nullptr, &include);
  ASSERT_EQ(compiled.result, S_OK) << compiled.ErrorText();
  EXPECT_EQ(include.open, 0) << "every Open is matched by a Close";
  // Guards the indexing below. It is a lower bound, so opening a header more than once is allowed.
  ASSERT_GE(include.opened.size(), 2u);
  EXPECT_EQ(include.opened[0], "outer.hlsli");
  // main.hlsl was not served by this handler, so its include has no parent data. The nested
  // include must get back the very pointer that Open returned for outer.hlsli.
  EXPECT_EQ(include.parents[0], nullptr);
  EXPECT_EQ(include.opened[1], "inner.hlsli");
  EXPECT_EQ(include.parents[1], include.files["outer.hlsli"].data());
  standin::ShaderContainer container;
  ASSERT_TRUE(
      standin::ReadShaderContainer(compiled.code->GetBufferPointer(), compiled.code->GetBufferSize(), &container));
  EXPECT_FALSE(container.rootSignature.empty());

  Compiled missing;
  std::string broken = Write("broken.hlsl", "#include \"absent.hlsli\"\nfloat4 PSMain() : SV_Target { return 1; }\n");
  CompileFile(&missing, broken, "PSMain", "ps_5_0", 0, nullptr, &include);
  EXPECT_NE(
      missing.ErrorText().find("broken.hlsl(1,2): error: '#include' : the include handler cannot open 'absent.hlsli'"),
      std::string::npos)
      << missing.ErrorText();
  // The failed Open was not counted, so a Close issued for it would leave -1 here.
  EXPECT_EQ(include.open, 0);
}

TEST_F(HlslRobustness, WideFileNamesBecomeUtf8Paths) {
  std::string path = Write("r\xc3\xa9sum\xc3\xa9_\xf0\x9f\x8e\xa8.hlsl", kShader);  // "résumé_🎨.hlsl"
  // The same name in UTF-16, where U+1F3A8 needs a surrogate pair; in the UTF-8 name above it
  // takes four bytes.
  std::u16string wide = hlsltest::Widen(directory_ + "/") + u"r\u00e9sum\u00e9_\U0001F3A8.hlsl";
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  EXPECT_EQ(D3DCompileFromFile(wide.c_str(), nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &code, &errors), S_OK);
  // Fatal, because the Release that follows would go through a null pointer.
  ASSERT_NE(code, nullptr);
  code->Release();
  EXPECT_EQ(errors, nullptr);

  // Backslashes separate directories, as on the platform.
  std::u16string backslashed = hlsltest::Widen(directory_ + "\\r") + u"\u00e9sum\u00e9_\U0001F3A8.hlsl";
  EXPECT_EQ(D3DCompileFromFile(backslashed.c_str(), nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &code, &errors), S_OK);
  ASSERT_NE(code, nullptr);
  code->Release();
}

}  // namespace
