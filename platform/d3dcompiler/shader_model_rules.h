// The constructs of shader model 5.1 that the 4.x and 5.0 targets refuse, as the platform
// does: register spaces, ConstantBuffer<T>, unbounded resource arrays and resource arrays
// indexed by a value that is not a literal once the code is optimised (a loop's counter is
// one: the platform unrolls such a loop). A root signature's spaces are not the shader's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preprocessed_source.h"

namespace standin::d3dcompiler {

struct SourceProblem {
  SourceLocation where;  // with its column where the token is found in its file as written
  std::string message;
};

// Where the token at index of the text was written, with its column where it is found.
SourceLocation LocateToken(const PreprocessedSource& text, size_t index, const std::string& topText);

// Whether the token names a texture, buffer or sampler type.
bool IsResourceType(const SourceToken& token);

// The problem at the token at index of text, with its column; always true.
bool ReportAtToken(const PreprocessedSource& text, size_t index, const std::string& topText, std::string message,
                   SourceProblem* problem);

// The problem with no line to point at (the compiled code shows it, the text does not);
// always true.
bool ReportWithoutLine(const PreprocessedSource& text, std::string message, SourceProblem* problem);

// topText is the text of the top file (the other files are read again for a column).
bool FindShaderModel51Construct(const PreprocessedSource& text, const std::string& topText,
                                const std::vector<uint32_t>& spirv, SourceProblem* problem);

}  // namespace standin::d3dcompiler
