// Registered window classes, by name (case-insensitive, as on the platform) or by the
// atom RegisterClassExA returned.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace standin::win32 {

class WindowClass {
 public:
  WindowClass(const WNDCLASSEXA& description, ATOM atom);

  const std::string& Name() const { return name_; }
  ATOM Atom() const { return atom_; }
  WNDPROC Procedure() const { return procedure_; }

 private:
  std::string name_;
  ATOM atom_;
  WNDPROC procedure_;
};

// A class name argument may carry an atom in its low word instead of a string.
bool IsAtomArgument(LPCSTR nameOrAtom);

// 0 when a class of that name exists already.
ATOM AddWindowClass(const WNDCLASSEXA& description);
std::optional<WindowClass> FindWindowClass(LPCSTR nameOrAtom);
bool RemoveWindowClass(const std::string& name);

}  // namespace standin::win32
