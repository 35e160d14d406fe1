// A stand-in for wintun.dll, built by the same toolchain: the fourteen functions of the
// Wintun API over in-memory rings, plus FakeWintun* functions through which the tests
// play the system's side (packets Windows sends into the adapter, packets it takes out)
// and look at what the program did. Built twice: as wintun.dll, and without
// WintunSendPacket (FAKE_WINTUN_INCOMPLETE) to prove that a partial DLL is refused.
#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/wintun_api.h"

using namespace nuvra::platform::windows;

namespace {

struct FakeSession {
  DWORD capacity = 0;
  HANDLE read_event = nullptr;  // manual-reset: set while a packet waits
  std::deque<std::vector<BYTE>> inbound;
  std::vector<BYTE> held;  // the packet handed out and not yet released
  bool holding = false;
  std::deque<std::vector<BYTE>> outbound;
  std::vector<BYTE> allocated;
  DWORD outbound_bytes = 0;
};

struct FakeState {
  std::mutex mutex;
  int adapters_open = 0;
  int sessions_open = 0;
  int loggers_set = 0;
  int failures_to_create = 0;
  std::wstring last_name;
  std::wstring last_type;
  GUID last_guid{};
  FakeSession* session = nullptr;
};

FakeState& state() {
  static FakeState fake;
  return fake;
}

FakeSession* as_session(WintunSessionHandle handle) {
  return reinterpret_cast<FakeSession*>(handle);
}

}  // namespace

extern "C" {

__declspec(dllexport) WintunAdapterHandle WINAPI
    WintunCreateAdapter(LPCWSTR name, LPCWSTR type, const GUID* guid) {
  std::lock_guard lock(state().mutex);
  state().last_name = name;
  state().last_type = type;
  state().last_guid = guid != nullptr ? *guid : GUID{};
  if (state().failures_to_create > 0) {
    --state().failures_to_create;
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  ++state().adapters_open;
  return reinterpret_cast<WintunAdapterHandle>(new int(0));
}

__declspec(dllexport) WintunAdapterHandle WINAPI WintunOpenAdapter(LPCWSTR) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

__declspec(dllexport) void WINAPI WintunCloseAdapter(WintunAdapterHandle adapter) {
  std::lock_guard lock(state().mutex);
  --state().adapters_open;
  delete reinterpret_cast<int*>(adapter);
}

__declspec(dllexport) BOOL WINAPI WintunDeleteDriver() { return TRUE; }

__declspec(dllexport) void WINAPI WintunGetAdapterLUID(WintunAdapterHandle, NET_LUID* luid) {
  luid->Value = 0;
}

__declspec(dllexport) DWORD WINAPI WintunGetRunningDriverVersion() { return 0x000E0000; }

__declspec(dllexport) void WINAPI WintunSetLogger(WintunLoggerCallback logger) {
  std::lock_guard lock(state().mutex);
  ++state().loggers_set;
  if (logger != nullptr) logger(WINTUN_LOG_INFO, 0, L"fake driver ready");
}

__declspec(dllexport) WintunSessionHandle WINAPI
    WintunStartSession(WintunAdapterHandle, DWORD capacity) {
  std::lock_guard lock(state().mutex);
  if (capacity == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* session = new FakeSession;
  session->capacity = capacity;
  session->read_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state().session = session;
  ++state().sessions_open;
  return reinterpret_cast<WintunSessionHandle>(session);
}

__declspec(dllexport) void WINAPI WintunEndSession(WintunSessionHandle handle) {
  std::lock_guard lock(state().mutex);
  FakeSession* session = as_session(handle);
  CloseHandle(session->read_event);
  if (state().session == session) state().session = nullptr;
  delete session;
  --state().sessions_open;
}

__declspec(dllexport) HANDLE WINAPI WintunGetReadWaitEvent(WintunSessionHandle handle) {
  return as_session(handle)->read_event;
}

__declspec(dllexport) BYTE* WINAPI WintunReceivePacket(WintunSessionHandle handle, DWORD* size) {
  std::lock_guard lock(state().mutex);
  FakeSession* session = as_session(handle);
  if (session->inbound.empty()) {
    ResetEvent(session->read_event);
    SetLastError(ERROR_NO_MORE_ITEMS);
    return nullptr;
  }
  session->held = std::move(session->inbound.front());
  session->inbound.pop_front();
  session->holding = true;
  if (session->inbound.empty()) ResetEvent(session->read_event);
  *size = static_cast<DWORD>(session->held.size());
  return session->held.data();
}

__declspec(dllexport) void WINAPI
    WintunReleaseReceivePacket(WintunSessionHandle handle, const BYTE*) {
  std::lock_guard lock(state().mutex);
  as_session(handle)->holding = false;
}

// One packet may be allocated at a time; the ring holds `capacity` bytes of sent packets
// until the test takes them out.
__declspec(dllexport) BYTE* WINAPI
    WintunAllocateSendPacket(WintunSessionHandle handle, DWORD size) {
  std::lock_guard lock(state().mutex);
  FakeSession* session = as_session(handle);
  if (session->outbound_bytes + size > session->capacity) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return nullptr;
  }
  session->allocated.assign(size, 0);
  session->outbound_bytes += size;
  return session->allocated.data();
}

#ifndef FAKE_WINTUN_INCOMPLETE
__declspec(dllexport) void WINAPI WintunSendPacket(WintunSessionHandle handle, const BYTE*) {
  std::lock_guard lock(state().mutex);
  FakeSession* session = as_session(handle);
  session->outbound.push_back(std::move(session->allocated));
  session->allocated.clear();
}
#endif

// The system's side, for the tests.

__declspec(dllexport) void FakeWintunInjectPacket(const BYTE* packet, DWORD size) {
  std::lock_guard lock(state().mutex);
  if (state().session == nullptr) return;
  state().session->inbound.emplace_back(packet, packet + size);
  SetEvent(state().session->read_event);
}

// The oldest packet the program sent, copied into `out`; its size, 0 when none.
__declspec(dllexport) DWORD FakeWintunTakeSentPacket(BYTE* out, DWORD room) {
  std::lock_guard lock(state().mutex);
  FakeSession* session = state().session;
  if (session == nullptr || session->outbound.empty()) return 0;
  std::vector<BYTE> packet = std::move(session->outbound.front());
  session->outbound.pop_front();
  session->outbound_bytes -= static_cast<DWORD>(packet.size());
  const DWORD size = static_cast<DWORD>(packet.size());
  CopyMemory(out, packet.data(), size < room ? size : room);
  return size;
}

__declspec(dllexport) void FakeWintunFailNextCreates(int count) {
  std::lock_guard lock(state().mutex);
  state().failures_to_create = count;
}

struct FakeWintunCounters {
  int adapters_open;
  int sessions_open;
  int loggers_set;
  int packets_held;
  DWORD session_capacity;
};

__declspec(dllexport) void FakeWintunGetCounters(FakeWintunCounters* counters) {
  std::lock_guard lock(state().mutex);
  counters->adapters_open = state().adapters_open;
  counters->sessions_open = state().sessions_open;
  counters->loggers_set = state().loggers_set;
  counters->packets_held = state().session != nullptr && state().session->holding ? 1 : 0;
  counters->session_capacity = state().session != nullptr ? state().session->capacity : 0;
}

// The name, tunnel type and GUID of the last creation attempt.
__declspec(dllexport) void FakeWintunLastCreate(wchar_t* name, wchar_t* type, DWORD room,
                                                GUID* guid) {
  std::lock_guard lock(state().mutex);
  lstrcpynW(name, state().last_name.c_str(), static_cast<int>(room));
  lstrcpynW(type, state().last_type.c_str(), static_cast<int>(room));
  *guid = state().last_guid;
}

}  // extern "C"
