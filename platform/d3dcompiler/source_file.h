// Reading HLSL sources: the file names the platform hands over (16-bit characters,
// '\' separators) and the files themselves.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin::d3dcompiler {

// UTF-16 to UTF-8, backslashes turned into '/'. False for an unpaired surrogate.
bool WidePathToUtf8(LPCWSTR wide, std::string* path);

// The paths where an #include is looked for, in order: '\' separators become '/'; a
// relative name is taken from the directory of the including file, then from the current
// directory (once, where the two are the same).
std::vector<std::string> IncludeSearchPaths(const std::string& includingFile, const std::string& requested);

enum class ReadStatus { Ok, NotFound, IsDirectory, Unreadable };

// The whole file; a UTF-8 byte-order mark at its start is dropped.
ReadStatus ReadSourceFile(const std::string& path, std::string* text);

}  // namespace standin::d3dcompiler
