// Kernel events and the module handle. An event handle points at its Event; the table
// keeps each event alive while a wait on another thread still uses it.
#include <map>
#include <memory>
#include <mutex>

#include "common/call_record.h"
#include "common/validation.h"
#include "event.h"
#include "guarded_call.h"

using namespace standin;
using namespace standin::win32;

namespace {

struct EventTable {
  std::mutex mutex;
  std::map<HANDLE, std::shared_ptr<Event>> byHandle;
};

EventTable& Events() {
  static EventTable table;
  return table;
}

std::shared_ptr<Event> EventOrReport(HANDLE handle, const char* call) {
  EventTable& table = Events();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.byHandle.find(handle);
  if (found != table.byHandle.end()) return found->second;
  ReportError("Win32", call, "invalid-handle", "%p is not an open handle", handle);
  return nullptr;
}

char thisModule;

}  // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  // Only the executable itself is known; it has no file name to look up.
  return moduleName ? nullptr : reinterpret_cast<HMODULE>(&thisModule);
}

HANDLE WINAPI CreateEventExA(LPSECURITY_ATTRIBUTES attributes, LPCSTR name, DWORD flags, DWORD access) {
  STANDIN_RECORD(calls::Function("CreateEventExA", calls::Pointer(attributes), name, flags, calls::Access(access)));
  if (flags & ~DWORD(CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET)) {
    ReportError("Win32", "CreateEventExA", "invalid-event-flags", "unknown flags 0x%x", flags);
    return nullptr;
  }
  HANDLE created = GuardedCall("CreateEventExA", HANDLE(nullptr), [flags] {
    auto event = std::make_shared<Event>((flags & CREATE_EVENT_MANUAL_RESET) != 0,
                                         (flags & CREATE_EVENT_INITIAL_SET) != 0);
    HANDLE handle = event.get();
    EventTable& table = Events();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.byHandle.emplace(handle, std::move(event));
    return handle;
  });
  standinCall_.Created(created, ObjectKind::Event);
  return created;
}

BOOL WINAPI SetEvent(HANDLE handle) {
  STANDIN_RECORD(calls::Function("SetEvent", handle));
  std::shared_ptr<Event> event = EventOrReport(handle, "SetEvent");
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) {
  STANDIN_RECORD(calls::Function("ResetEvent", handle));
  std::shared_ptr<Event> event = EventOrReport(handle, "ResetEvent");
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  STANDIN_RECORD(calls::Function("WaitForSingleObject", handle, calls::Timeout(milliseconds)));
  std::shared_ptr<Event> event = EventOrReport(handle, "WaitForSingleObject");
  if (!event) return WAIT_FAILED;
  return event->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  STANDIN_RECORD(calls::Function("CloseHandle", handle));
  std::shared_ptr<Event> closed;
  {
    EventTable& table = Events();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.byHandle.find(handle);
    if (found != table.byHandle.end()) {
      closed = std::move(found->second);
      table.byHandle.erase(found);
    }
  }
  if (!closed) {
    ReportError("Win32", "CloseHandle", "invalid-handle", "%p is not an open handle", handle);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
