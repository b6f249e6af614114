// Reading HLSL sources: the file names the platform hands over (16-bit characters,
// '\' separators) and the files themselves.
#pragma once

#include <windows.h>

#include <string>

namespace standin::d3dcompiler {

// UTF-16 to UTF-8, backslashes turned into '/'. False for an unpaired surrogate.
bool WidePathToUtf8(LPCWSTR wide, std::string* path);

// A path for an #include: '\' separators become '/', a relative name is taken from the
// directory of the including file.
std::string ResolveIncludePath(const std::string& includingFile, const std::string& requested);

enum class ReadStatus { Ok, NotFound, IsDirectory, Unreadable };

// The whole file; a UTF-8 byte-order mark at its start is dropped.
ReadStatus ReadSourceFile(const std::string& path, std::string* text);

}  // namespace standin::d3dcompiler
