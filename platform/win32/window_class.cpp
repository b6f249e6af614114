#include "window_class.h"

#include <strings.h>

#include <map>
#include <mutex>

namespace standin::win32 {
namespace {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// Atoms of registered classes live in the platform's string-atom range.
constexpr ATOM kFirstAtom = 0xC000;

struct ClassTable {
  std::mutex mutex;
  std::map<std::string, WindowClass, CaseInsensitiveLess> byName;
  ATOM nextAtom = kFirstAtom;
};

ClassTable& Classes() {
  static ClassTable table;
  return table;
}

}  // namespace

WindowClass::WindowClass(const WNDCLASSEXA& description, ATOM atom)
    : name_(description.lpszClassName), atom_(atom), procedure_(description.lpfnWndProc) {}

bool IsAtomArgument(LPCSTR nameOrAtom) { return reinterpret_cast<uintptr_t>(nameOrAtom) <= 0xFFFF; }

ATOM AddWindowClass(const WNDCLASSEXA& description) {
  ClassTable& table = Classes();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (table.byName.count(description.lpszClassName) || table.nextAtom == 0) return 0;
  ATOM atom = table.nextAtom++;
  table.byName.emplace(description.lpszClassName, WindowClass(description, atom));
  return atom;
}

std::optional<WindowClass> FindWindowClass(LPCSTR nameOrAtom) {
  ClassTable& table = Classes();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (IsAtomArgument(nameOrAtom)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(nameOrAtom));
    for (const auto& entry : table.byName) {
      if (entry.second.Atom() == atom) return entry.second;
    }
    return std::nullopt;
  }
  auto found = table.byName.find(nameOrAtom);
  if (found == table.byName.end()) return std::nullopt;
  return found->second;
}

bool RemoveWindowClass(const std::string& name) {
  ClassTable& table = Classes();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.byName.erase(name) == 1;
}

}  // namespace standin::win32
