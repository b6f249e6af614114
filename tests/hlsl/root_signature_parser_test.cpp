// The root-signature language: parsed layouts of valid signatures (with the platform's
// defaults filled in) and, for invalid ones, the token each message points at.
#include <d3d12/root_signature.h>
#include <d3dcompiler/root_signature_parser.h>
#include <gtest/gtest.h>
#include <standin.h>

#include <cstdio>
#include <string>

namespace {

using standin::RootSignatureDesc;
using standin::d3dcompiler::ParseRootSignature;
using standin::d3dcompiler::RootSignatureError;

// Checks ParseRootSignature from both sides. A valid text is parsed into a RootSignatureDesc,
// which Describe flattens into one string to compare with the expected layout; an invalid text
// must yield the right token, offset and message, with OffsetOf working out the offset from the
// table entry. Two larger signatures also go on through serialisation to the device's own root
// signature creation. Number prints 0xffffffff as "max", which is how unbounded descriptor counts
// and appended offsets appear in the expected layouts.
std::string Number(uint32_t value) { return value == 0xffffffffu ? "max" : std::to_string(value); }

// A compact rendering of every field, so that a mismatch shows what differs.
std::string Describe(const RootSignatureDesc& desc) {
  // Indexed by the numeric value of the parameter type, so the order must follow that enum, and a
  // new enumerator needs a new entry or the lookup reads past the end.
  static const char* const kTypes[] = {"table", "constants", "cbv", "srv", "uav"};
  // Indexed by the range type in the same way. The order differs from kTypes: here SRV is 0 and
  // CBV is 2.
  static const char* const kRanges[] = {"SRV", "UAV", "CBV", "Sampler"};
  std::string text = "flags=" + Number(desc.flags) + ";";
  for (const auto& p : desc.parameters) {
    text += std::string(" ") + kTypes[static_cast<int>(p.type)] + " vis" + Number(static_cast<uint32_t>(p.visibility));
    // A table prints its ranges and no register of its own; the other kinds print their register
    // fields and no ranges.
    if (p.type == standin::RootParameterType::DescriptorTable) {
      for (const auto& r : p.ranges) {
        text += std::string(" [") + kRanges[static_cast<int>(r.type)] + " r" + Number(r.baseRegister) + " n" +
                Number(r.numDescriptors) + " space" + Number(r.space) + " offset" +
                Number(r.offsetInDescriptorsFromTableStart) + " flags" + Number(r.flags) + "]";
      }
    } else {
      // All the non-table kinds share this format, so root descriptors show n0: only constants
      // have a 32-bit value count.
      text += " r" + Number(p.shaderRegister) + " space" + Number(p.space) + " n" + Number(p.num32BitValues) +
              " flags" + Number(p.flags);
    }
    text += ";";
  }
  // Samplers are printed after all the parameters, wherever they stood in the text, so an expected
  // layout must list them last.
  for (const auto& s : desc.staticSamplers) {
    char sampler[256];
    // snprintf cuts the text at the buffer size instead of overrunning it, and a cut would show up
    // as a mismatch. %g drops trailing zeros, so 10.0f prints as 10, and the largest float prints
    // as 3.40282e+38.
    std::snprintf(sampler, sizeof sampler,
                  " sampler s%u space%u vis%u filter%u address%u,%u,%u bias%g aniso%u cmp%u border%u lod%g..%g;",
                  s.shaderRegister, s.space, static_cast<uint32_t>(s.visibility), s.filter, s.addressU, s.addressV,
                  s.addressW, s.mipLODBias, s.maxAnisotropy, s.comparisonFunc, s.borderColor, s.minLOD, s.maxLOD);
    text += sampler;
  }
  return text;
}

// Used both as a valid case and in the device test. The ranges in a table all start at t0 or s0
// but sit in different spaces, so they do not overlap, and each gives offset = 0 because nothing
// can be appended after an unbounded range.
constexpr char kBindlessTextures[] =
    "RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT), RootConstants(num32BitConstants = 4, b0),\n"
    "DescriptorTable(SRV(t0, numDescriptors = unbounded, space = 1, offset = 0),\n"
    "                SRV(t0, numDescriptors = unbounded, space = 2, offset = 0),\n"
    "                SRV(t0, numDescriptors = unbounded, space = 3, offset = 0),\n"
    "                SRV(t0, numDescriptors = unbounded, space = 4, offset = 0)),\n"
    "DescriptorTable(Sampler(s0, numDescriptors = unbounded, space = 1, offset = 0),\n"
    "                Sampler(s0, numDescriptors = unbounded, space = 2, offset = 0),\n"
    "                visibility = SHADER_VISIBILITY_PIXEL)";
// The SRV and UAV ranges share register number 1000 and spaces 1 and 2 without clashing, because t
// and u registers are separate classes.
constexpr char kBindlessResources[] =
    "CBV(b0), DescriptorTable(SRV(t1000, numDescriptors = unbounded, space = 1, offset = 0), "
    "SRV(t1000, numDescriptors = unbounded, space = 2, offset = 0), "
    "UAV(u1000, numDescriptors = unbounded, space = 1, offset = 0), "
    "UAV(u1000, numDescriptors = unbounded, space = 2, offset = 0))";

struct ValidCase {
  const char* text;
  // The complete output of Describe, compared for equality, so a change to that format means
  // updating every entry.
  const char* layout;
};

// Flags appear as sums of their bits: 97 is 1 + 32 + 64 for input layout, deny pixel and stream
// output, 30 is 2 + 4 + 8 + 16 for the four deny flags, and a range's flags3 is descriptors
// volatile (1) plus data volatile (2). Arguments left out show the defaults: vis0, space0, one
// descriptor per range, and offsetmax for an appended range. The lower-case entry shows that
// keywords, flag names and register letters ignore case, and the DescriptorTable that opens with
// visibility shows that arguments may come in any order.
const ValidCase kValid[] = {
    {"", "flags=0;"},
    {"  RootFlags( 0 ) ", "flags=0;"},
    {"RootFlags(ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT | DENY_PIXEL_SHADER_ROOT_ACCESS | ALLOW_STREAM_OUTPUT)",
     "flags=97;"},
    {"RootFlags(DENY_VERTEX_SHADER_ROOT_ACCESS|DENY_HULL_SHADER_ROOT_ACCESS|DENY_DOMAIN_SHADER_ROOT_ACCESS|"
     "DENY_GEOMETRY_SHADER_ROOT_ACCESS)",
     "flags=30;"},
    {"RootConstants(num32BitConstants=4, b2, space=1, visibility=SHADER_VISIBILITY_PIXEL)",
     "flags=0; constants vis5 r2 space1 n4 flags0;"},
    {"RootConstants(b7, num32BitConstants=64)", "flags=0; constants vis0 r7 space0 n64 flags0;"},
    {"CBV(b0), SRV(t1, space=2, flags=DATA_STATIC), UAV(u3, visibility=SHADER_VISIBILITY_GEOMETRY, "
     "flags=DATA_VOLATILE)",
     "flags=0; cbv vis0 r0 space0 n0 flags0; srv vis0 r1 space2 n0 flags8; uav vis4 r3 space0 n0 flags2;"},
    {"DescriptorTable(CBV(b0, numDescriptors=2), SRV(t0, numDescriptors=unbounded, offset=4, "
     "flags=DESCRIPTORS_VOLATILE | DATA_VOLATILE), visibility=SHADER_VISIBILITY_VERTEX)",
     "flags=0; table vis1 [CBV r0 n2 space0 offsetmax flags0] [SRV r0 nmax space0 offset4 flags3];"},
    {"DescriptorTable(visibility=SHADER_VISIBILITY_HULL, UAV(u1, space=3, offset=DESCRIPTOR_RANGE_OFFSET_APPEND, "
     "flags=DATA_STATIC_WHILE_SET_AT_EXECUTE))",
     "flags=0; table vis2 [UAV r1 n1 space3 offsetmax flags4];"},
    {"DescriptorTable(Sampler(s0, numDescriptors=4, space=1, flags=DESCRIPTORS_VOLATILE))",
     "flags=0; table vis0 [Sampler r0 n4 space1 offsetmax flags1];"},
    {"StaticSampler(s0)",
     "flags=0; sampler s0 space0 vis0 filter85 address1,1,1 bias0 aniso16 cmp4 border2 lod0..3.40282e+38;"},
    {"StaticSampler(s1, filter=FILTER_MIN_MAG_MIP_LINEAR, addressU=TEXTURE_ADDRESS_CLAMP, "
     "addressV=TEXTURE_ADDRESS_BORDER, addressW=TEXTURE_ADDRESS_MIRROR_ONCE, mipLODBias=-1.5, maxAnisotropy=8, "
     "comparisonFunc=COMPARISON_GREATER, borderColor=STATIC_BORDER_COLOR_OPAQUE_BLACK, minLOD=1, maxLOD=10.0f, "
     "space=2, visibility=SHADER_VISIBILITY_PIXEL)",
     "flags=0; sampler s1 space2 vis5 filter21 address3,4,5 bias-1.5 aniso8 cmp5 border1 lod1..10;"},
    {"StaticSampler(s0, filter=FILTER_COMPARISON_MIN_MAG_MIP_POINT), StaticSampler(s1, "
     "filter=FILTER_MAXIMUM_ANISOTROPIC)",
     "flags=0; sampler s0 space0 vis0 filter128 address1,1,1 bias0 aniso16 cmp4 border2 lod0..3.40282e+38;"
     " sampler s1 space0 vis0 filter469 address1,1,1 bias0 aniso16 cmp4 border2 lod0..3.40282e+38;"},
    // The same register in another space or seen by another single stage does not clash.
    {"CBV(b0, visibility=SHADER_VISIBILITY_VERTEX), CBV(b0, visibility=SHADER_VISIBILITY_PIXEL), CBV(b0, space=1)",
     "flags=0; cbv vis1 r0 space0 n0 flags0; cbv vis5 r0 space0 n0 flags0; cbv vis0 r0 space1 n0 flags0;"},
    {"DescriptorTable(SRV(t0, numDescriptors=4)), DescriptorTable(SRV(t4)), DescriptorTable(UAV(u0), CBV(b0))",
     "flags=0; table vis0 [SRV r0 n4 space0 offsetmax flags0]; table vis0 [SRV r4 n1 space0 offsetmax flags0];"
     " table vis0 [UAV r0 n1 space0 offsetmax flags0] [CBV r0 n1 space0 offsetmax flags0];"},
    {"rootflags(allow_input_assembler_input_layout), cbv(B0), descriptortable(srv(T1)), staticsampler(S0)",
     "flags=1; cbv vis0 r0 space0 n0 flags0; table vis0 [SRV r1 n1 space0 offsetmax flags0];"
     " sampler s0 space0 vis0 filter85 address1,1,1 bias0 aniso16 cmp4 border2 lod0..3.40282e+38;"},
    // Bindless tables: unbounded ranges, each after the first at an explicit offset.
    {kBindlessTextures,
     "flags=1; constants vis0 r0 space0 n4 flags0; table vis0 [SRV r0 nmax space1 offset0 flags0]"
     " [SRV r0 nmax space2 offset0 flags0] [SRV r0 nmax space3 offset0 flags0] [SRV r0 nmax space4 offset0 flags0];"
     " table vis5 [Sampler r0 nmax space1 offset0 flags0] [Sampler r0 nmax space2 offset0 flags0];"},
    {kBindlessResources,
     "flags=0; cbv vis0 r0 space0 n0 flags0; table vis0 [SRV r1000 nmax space1 offset0 flags0]"
     " [SRV r1000 nmax space2 offset0 flags0] [UAV r1000 nmax space1 offset0 flags0]"
     " [UAV r1000 nmax space2 offset0 flags0];"},
    // 60 + 2 + 1 + 1: exactly the 64 DWORDs allowed.
    {"RootConstants(num32BitConstants=60, b0), CBV(b1), DescriptorTable(CBV(b2)), DescriptorTable(CBV(b3))",
     "flags=0; constants vis0 r0 space0 n60 flags0; cbv vis0 r1 space0 n0 flags0;"
     " table vis0 [CBV r2 n1 space0 offsetmax flags0]; table vis0 [CBV r3 n1 space0 offsetmax flags0];"},
};

// The device applies the same rules to what the compiler accepted.
TEST(RootSignatureParser, BindlessTablesAreAcceptedByTheDeviceToo) {
  for (const char* text : {kBindlessTextures, kBindlessResources}) {
    RootSignatureDesc desc;
    RootSignatureError error;
    // Fatal, because a description that failed to parse is not worth serialising. The message goes
    // into the failure output.
    ASSERT_TRUE(ParseRootSignature(text, &desc, &error)) << text << "\n" << error.message;
    std::vector<uint8_t> blob = standin::SerializeRootSignature(desc);
    // Clears the count so that the check after creation sees only errors raised by this signature.
    standin::ResetValidationErrors();
    // Starts as null so that the release below can tell whether creation handed anything back.
    ID3D12RootSignature* signature = nullptr;
    EXPECT_EQ(standin::d3d12::RootSignature::Create(nullptr, blob.data(), blob.size(), IID_ID3D12RootSignature,
                                                    reinterpret_cast<void**>(&signature)),
              S_OK)
        << text;
    EXPECT_EQ(standin::ValidationErrors(), 0);
    // Gives up the reference from Create; the live-object check after the loop fails if one is
    // kept.
    if (signature) signature->Release();
  }
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::RootSignature), 0);
}

TEST(RootSignatureParser, ValidSignaturesGiveTheirLayout) {
  for (const ValidCase& valid : kValid) {
    RootSignatureDesc desc;
    RootSignatureError error;
    // A parse failure ends the test at that entry, while a layout mismatch on the next line is
    // only recorded and the remaining entries still run.
    ASSERT_TRUE(ParseRootSignature(valid.text, &desc, &error)) << valid.text << "\n" << error.message;
    EXPECT_EQ(Describe(desc), valid.layout) << valid.text;
  }
}

struct InvalidCase {
  const char* text;
  const char* token;  // the token the error points at ("end of signature" past the end)
  int occurrence;     // which occurrence of that token in the text
  // A fragment that must occur somewhere in the message, not the whole message.
  const char* message;
};

// An overlap is blamed on the later register, while the message names the earlier: b0 with four
// descriptors covers b0 to b3, so a following b3 is the offender. The size limit blames the
// parameter that crosses it: 60 constants and two CBVs at 2 DWORDs each make exactly 64, so the
// third CBV, reaching 66, is the one reported. When a required argument is missing, the token is
// the keyword that needs it, as with CBV(space=1). Visibility counts as shared when either side is
// visible to all stages, which is why a pixel-only b0 clashes with root constants that give no
// visibility.
const InvalidCase kInvalid[] = {
    {"CBVX(b0)", "CBVX", 1, "unknown root parameter 'CBVX'"},
    {"CBV(b0", "end of signature", 1, "expected ',' or ')' in CBV"},
    {"CBV(b0))", ")", 2, "expected ',' between root parameters"},
    {"CBV(b0) SRV(t0)", "SRV", 1, "expected ',' between root parameters"},
    {"CBV(b0),, SRV(t0)", ",", 2, "expected a root parameter"},
    {"CBV(b0), ", "end of signature", 1, "expected a root parameter"},
    {"CBV(b0,)", ")", 1, "expected an argument of CBV"},
    {"CBV b0", "b0", 1, "expected '(' after CBV"},
    {"CBV(b0, space 1)", "1", 1, "expected ',' or ')' in CBV"},
    {"CBV(b0) $", "$", 1, "unexpected character '$'"},
    {"CBV(t0)", "t0", 1, "expected a 'b' register"},
    {"SRV(b0)", "b0", 1, "expected a 't' register"},
    {"CBV(bx)", "bx", 1, "expected a 'b' register"},
    {"CBV(space=1)", "CBV", 1, "CBV needs a 'b' register"},
    {"CBV(b0, b1)", "b1", 1, "CBV takes one register"},
    {"CBV(b0, spaces=1)", "spaces", 1, "'spaces' is not an argument of CBV"},
    {"CBV(b0, space=1, space=2)", "space", 2, "'space' is given more than once"},
    {"CBV(b0, space=-1)", "-1", 1, "expected an unsigned integer for 'space'"},
    {"CBV(b0, space=1|2)", "2", 1, "only flags combine with '|'"},
    {"CBV(b0, flags=DATA_STATIC | DATA_VOLATILE)", "DATA_STATIC", 1, "at most one DATA_* flag"},
    {"CBV(b0, flags=DESCRIPTORS_VOLATILE)", "DESCRIPTORS_VOLATILE", 1, "is not a root descriptor flag"},
    {"RootFlags(ALLOW_EVERYTHING)", "ALLOW_EVERYTHING", 1, "'ALLOW_EVERYTHING' is not a root signature flag"},
    {"RootFlags()", ")", 1, "expected root signature flags or 0"},
    {"RootFlags(0), RootFlags(0)", "RootFlags", 2, "RootFlags is given more than once"},
    {"RootConstants(b0)", "RootConstants", 1, "needs num32BitConstants=N"},
    {"RootConstants(num32BitConstants=65, b0)", "RootConstants", 1, "costs 65 DWORDs, more than the 64 allowed"},
    {"RootConstants(num32BitConstants=60, b0), CBV(b1), CBV(b2), CBV(b3)", "CBV", 3, "costs 66 DWORDs"},
    {"CBV(b0, visibility=SHADER_VISIBILITY_EVERYWHERE)", "SHADER_VISIBILITY_EVERYWHERE", 1,
     "is not a shader visibility"},
    {"DescriptorTable(CBV(b0, visibility=SHADER_VISIBILITY_PIXEL))", "visibility", 1,
     "'visibility' is not an argument of CBV"},
    {"DescriptorTable(CBV(b0), visibility=SHADER_VISIBILITY_ALL, visibility=SHADER_VISIBILITY_PIXEL)", "visibility", 2,
     "'visibility' is given more than once"},
    {"DescriptorTable(CBV(b0), space=1)", "space", 1, "'space' is not an argument of DescriptorTable"},
    {"DescriptorTable()", "DescriptorTable", 1, "needs at least one descriptor range"},
    {"DescriptorTable(CBV(b0),)", ")", 2, "expected a descriptor range after ','"},
    {"DescriptorTable(CBV(b0) SRV(t0))", "SRV", 1, "expected ',' or ')' in DescriptorTable"},
    {"DescriptorTable(RTV(b0))", "RTV", 1, "unknown descriptor range 'RTV'"},
    {"DescriptorTable(CBV(b0, numDescriptors=0))", "0", 2, "numDescriptors must be at least 1"},
    // After an unbounded range the table has no next free place to append to.
    {"DescriptorTable(SRV(t0, numDescriptors=unbounded), SRV(t10))", "t10", 1, "needs an explicit offset"},
    {"DescriptorTable(SRV(t0, numDescriptors=unbounded, space=1, offset=0), SRV(t0, numDescriptors=unbounded, "
     "space=2, offset=0), CBV(b0, offset=DESCRIPTOR_RANGE_OFFSET_APPEND))",
     "b0", 1, "needs an explicit offset"},
    {"DescriptorTable(SRV(t0), Sampler(s0))", "s0", 1, "cannot mix Sampler ranges"},
    {"DescriptorTable(Sampler(s0), CBV(b0))", "b0", 1, "cannot mix Sampler ranges"},
    {"DescriptorTable(Sampler(s0, flags=DATA_STATIC))", "DATA_STATIC", 1, "a Sampler range takes no DATA_* flags"},
    {"DescriptorTable(SRV(t0, flags=DESCRIPTORS_VOLATILE | DATA_STATIC))", "DESCRIPTORS_VOLATILE", 1,
     "cannot be combined with DATA_STATIC"},
    {"Sampler(s0)", "Sampler", 1, "belongs inside a DescriptorTable"},
    {"StaticSampler(s0, maxAnisotropy=17)", "17", 1, "maxAnisotropy must be at most 16"},
    {"StaticSampler(s0, filter=FILTER_BOGUS)", "FILTER_BOGUS", 1, "is not a filter"},
    {"StaticSampler(s0, addressU=TEXTURE_ADDRESS_REPEAT)", "TEXTURE_ADDRESS_REPEAT", 1,
     "is not a texture address mode"},
    {"StaticSampler(s0, mipLODBias=x)", "x", 1, "expected a number for 'mipLODBias'"},
    {"StaticSampler(s0, numDescriptors=2)", "numDescriptors", 1, "is not an argument of StaticSampler"},
    // Overlaps within one class, space and shared visibility.
    {"CBV(b0), CBV(b0)", "b0", 2, "register b0 in space 0 overlaps 'b0'"},
    {"DescriptorTable(CBV(b0, numDescriptors=4)), CBV(b3)", "b3", 1, "overlaps 'b0'"},
    {"CBV(b0, visibility=SHADER_VISIBILITY_PIXEL), RootConstants(num32BitConstants=1, b0)", "b0", 2, "overlaps"},
    {"DescriptorTable(SRV(t2, space=1, numDescriptors=unbounded)), SRV(t100, space=1)", "t100", 1, "overlaps 't2'"},
    {"StaticSampler(s0), DescriptorTable(Sampler(s0))", "s0", 2, "register s0 in space 0 overlaps"},
    {"DescriptorTable(UAV(u0), UAV(u0, numDescriptors=2))", "u0", 2, "register u0..u1 in space 0 overlaps"},
};

// Turns a table entry into the byte offset that the parser should report.
size_t OffsetOf(const InvalidCase& invalid) {
  std::string text = invalid.text;
  // This token is not in the text; it stands for the position just past the last character.
  // Trailing spaces count, so "CBV(b0), " gives 9.
  if (std::string(invalid.token) == "end of signature") return text.size();
  // npos is the largest size_t, so adding 1 in the first round wraps to 0 and the search starts at
  // the beginning of the text.
  size_t at = std::string::npos;
  // Matches are plain, case-sensitive substrings, so a token inside a longer word counts too. For
  // the second "0" in DescriptorTable(CBV(b0, numDescriptors=0)) the first hit is the 0 of b0 at
  // 21, and the next search, from 22, finds 39. The occurrence must be at least 1 and no more than
  // the text holds: a miss gives npos, and a further round would start again from the beginning.
  for (int i = 0; i < invalid.occurrence; i++) at = text.find(invalid.token, at + 1);
  return at;
}

TEST(RootSignatureParser, InvalidSignaturesPointAtTheOffendingToken) {
  for (const InvalidCase& invalid : kInvalid) {
    RootSignatureDesc desc;
    RootSignatureError error;
    // Fatal, because a text that was accepted leaves no error for the checks below to examine.
    ASSERT_FALSE(ParseRootSignature(invalid.text, &desc, &error)) << invalid.text;
    EXPECT_EQ(error.token, invalid.token) << invalid.text << "\n" << error.message;
    // The token text alone cannot tell repeats apart: in CBV(b0), CBV(b0) both registers read b0,
    // and only the offset shows that the second one was blamed.
    EXPECT_EQ(error.offset, OffsetOf(invalid)) << invalid.text << "\n" << error.message;
    EXPECT_NE(error.message.find(invalid.message), std::string::npos) << invalid.text << "\n" << error.message;
  }
}

}  // namespace
