// The Windows adapter: Wintun. wintun.dll is loaded by full path from the executable's
// own folder only (never by bare name, so a DLL planted in the working directory or on
// PATH is never picked up), and all fourteen functions must be present.
//
// Lifetimes: a session keeps its adapter, an adapter keeps the loaded DLL. Closing the
// adapter removes it, and with it the addresses, routes and DNS servers bound to it.
#include "platform/adapter.h"

#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>

#include <mutex>
#include <string>

#include "platform/helper_process.h"
#include "platform/os_error.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/wintun_api.h"

namespace nuvra::platform {
namespace {

using namespace windows;

// Entry points resolved from the loaded DLL. They are usable only while that module stays loaded,
// and WintunDriver frees it only in its destructor.
struct WintunFunctions {
  WintunCreateAdapterFn create_adapter;
  WintunOpenAdapterFn open_adapter;
  WintunCloseAdapterFn close_adapter;
  WintunDeleteDriverFn delete_driver;
  WintunGetAdapterLuidFn get_adapter_luid;
  WintunGetRunningDriverVersionFn get_running_driver_version;
  WintunSetLoggerFn set_logger;
  WintunStartSessionFn start_session;
  WintunEndSessionFn end_session;
  WintunGetReadWaitEventFn get_read_wait_event;
  WintunReceivePacketFn receive_packet;
  WintunReleaseReceivePacketFn release_receive_packet;
  WintunAllocateSendPacketFn allocate_send_packet;
  WintunSendPacketFn send_packet;
};

// The loader's own texts: with the system's reason when it gave one.
std::string loader_error(const char* function) {
  // GetLastError is read before any other call can change it. load_adapter_driver clears the code
  // beforehand, so 0 means the failing call set none.
  const DWORD code = GetLastError();
  if (code == 0) return std::string(function) + " failed, but system did not report the error";
  return std::string(function) + " failed";
}

// GetProcAddress returns a generic procedure pointer, and passing through void* converts it to the
// typed pointer. Returns whether the name was found.
template <typename Function>
bool look_up(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

// The && chain stops at the first missing name and leaves later members unset. The caller then
// frees the module and reports the failure.
bool look_up_all(HMODULE module, WintunFunctions& f) {
  return look_up(module, "WintunCreateAdapter", f.create_adapter) &&
         look_up(module, "WintunCloseAdapter", f.close_adapter) &&
         look_up(module, "WintunOpenAdapter", f.open_adapter) &&
         look_up(module, "WintunGetAdapterLUID", f.get_adapter_luid) &&
         look_up(module, "WintunGetRunningDriverVersion", f.get_running_driver_version) &&
         look_up(module, "WintunDeleteDriver", f.delete_driver) &&
         look_up(module, "WintunSetLogger", f.set_logger) &&
         look_up(module, "WintunStartSession", f.start_session) &&
         look_up(module, "WintunEndSession", f.end_session) &&
         look_up(module, "WintunGetReadWaitEvent", f.get_read_wait_event) &&
         look_up(module, "WintunReceivePacket", f.receive_packet) &&
         look_up(module, "WintunReleaseReceivePacket", f.release_receive_packet) &&
         look_up(module, "WintunAllocateSendPacket", f.allocate_send_packet) &&
         look_up(module, "WintunSendPacket", f.send_packet);
}

// The folder of the running executable joined with "wintun.dll"; empty when unknown.
std::wstring driver_path() {
  // Empty when the executable's path is unknown or has no folder. load_adapter_driver treats empty
  // as a missing module.
  const auto program = executable_path();
  if (!program || !program->has_parent_path()) return {};
  return (program->parent_path() / L"wintun.dll").wstring();
}

// A logger with the driver's callback signature that drops every line.
void CALLBACK discard_log_line(WintunLoggerLevel, DWORD64, LPCWSTR) {}

class WintunDriver;
class WintunAdapterObject;

class WintunSessionObject final : public AdapterSession {
 public:
  // Holding the adapter keeps the adapter, and through it the driver and DLL, alive as long as the
  // session. f_ refers to that driver's table. The read event is fetched once here and reused for
  // every wait.
  WintunSessionObject(std::shared_ptr<WintunAdapterObject> adapter, const WintunFunctions& f,
                      WintunSessionHandle session, HANDLE shutdown_event)
      : adapter_(std::move(adapter)),
        f_(f),
        session_(session),
        read_event_(f.get_read_wait_event(session)),
        shutdown_event_(shutdown_event) {}
  // The session ends here, before adapter_ is released, because members are destroyed after the
  // destructor body runs. The shutdown event made by start_session is owned and closed here.
  ~WintunSessionObject() override {
    f_.end_session(session_);
    CloseHandle(shutdown_event_);
  }
  WintunSessionObject(const WintunSessionObject&) = delete;
  WintunSessionObject& operator=(const WintunSessionObject&) = delete;

  // Loops until it has a result. A packet in the ring is returned at once as a span into the ring,
  // handed back later through release_packet. On ERROR_NO_MORE_ITEMS it waits and retries after a
  // read wake-up. Any other error, a shutdown or a failed wait ends the call with an error.
  Result<std::span<const std::uint8_t>> receive_packet() override {
    for (;;) {
      DWORD size = 0;
      if (const BYTE* packet = f_.receive_packet(session_, &size); packet != nullptr) {
        return std::span<const std::uint8_t>(packet, size);
      }
      const DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_ITEMS) return Error{os_error_text(static_cast<int>(error))};
      // Index 0 is the read event and index 1 the shutdown event. With bWaitAll FALSE the first
      // signalled event ends the wait. When both are signalled the lower index, the read event, is
      // reported.
      const HANDLE events[2] = {read_event_, shutdown_event_};
      const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0) continue;
      // The shutdown event is auto-reset: the wait that saw it has reset it.
      if (woken == WAIT_OBJECT_0 + 1) return Error{"shutdown"};
      return Error{os_error_text(static_cast<int>(GetLastError()))};
    }
  }

  void release_packet(std::span<const std::uint8_t> packet) override {
    f_.release_receive_packet(session_, packet.data());
  }

  // Nothing when the driver gives no buffer. size is narrowed to DWORD, so it must fit.
  std::optional<std::span<std::uint8_t>> allocate_send_packet(std::size_t size) override {
    BYTE* packet = f_.allocate_send_packet(session_, static_cast<DWORD>(size));
    if (packet == nullptr) return std::nullopt;
    return std::span<std::uint8_t>(packet, size);
  }

  // The span must be one that allocate_send_packet returned. Only its start pointer is passed on.
  void send_packet(std::span<std::uint8_t> packet) override {
    f_.send_packet(session_, packet.data());
  }

  // Wakes one receive blocked in receive_packet, which then returns "shutdown". With no receiver
  // waiting, the event stays set until the next wait consumes it.
  Status signal_shutdown() override {
    if (!SetEvent(shutdown_event_)) return Error{os_error_text(static_cast<int>(GetLastError()))};
    return Ok{};
  }

 private:
  const std::shared_ptr<WintunAdapterObject> adapter_;
  const WintunFunctions& f_;
  const WintunSessionHandle session_;
  const HANDLE read_event_;
  const HANDLE shutdown_event_;
};

// Owns one Wintun adapter handle and keeps the driver alive. enable_shared_from_this lets
// start_session give each session a shared reference to this adapter, so the adapter must itself
// be owned by a shared_ptr, as create_adapter does.
class WintunAdapterObject final : public Adapter,
                                  public std::enable_shared_from_this<WintunAdapterObject> {
 public:
  WintunAdapterObject(std::shared_ptr<WintunDriver> driver, const WintunFunctions& f,
                      WintunAdapterHandle adapter)
      : driver_(std::move(driver)), f_(f), adapter_(adapter) {}
  ~WintunAdapterObject() override { f_.close_adapter(adapter_); }
  WintunAdapterObject(const WintunAdapterObject&) = delete;
  WintunAdapterObject& operator=(const WintunAdapterObject&) = delete;

  // Stays 0 until create_adapter sets it from the alias lookup.
  std::uint32_t interface_index() const override { return index_; }
  void set_interface_index(std::uint32_t index) { index_ = index; }

  Result<std::shared_ptr<AdapterSession>> start_session(std::uint32_t ring_capacity) override {
    const WintunSessionHandle session = f_.start_session(adapter_, ring_capacity);
    if (session == nullptr) return Error{"WintunStartSession failed"};
    // Auto-reset and unsignalled: one signal wakes one waiting receive.
    const HANDLE shutdown_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The session is ended before returning, so a failed event creation leaves nothing open.
    if (shutdown_event == nullptr) {
      const std::string error = os_error_text(static_cast<int>(GetLastError()));
      f_.end_session(session);
      return Error{error};
    }
    return std::shared_ptr<AdapterSession>(
        std::make_shared<WintunSessionObject>(shared_from_this(), f_, session, shutdown_event));
  }

 private:
  const std::shared_ptr<WintunDriver> driver_;
  const WintunFunctions& f_;
  const WintunAdapterHandle adapter_;
  std::uint32_t index_ = 0;
};

class WintunDriver final : public AdapterDriver, public std::enable_shared_from_this<WintunDriver> {
 public:
  // Owns the module handle from load_adapter_driver and a copy of the function table, which every
  // adapter and session refers to.
  WintunDriver(HMODULE module, const WintunFunctions& functions) : module_(module), f_(functions) {}
  ~WintunDriver() override { FreeLibrary(module_); }
  WintunDriver(const WintunDriver&) = delete;
  WintunDriver& operator=(const WintunDriver&) = delete;

  Result<std::shared_ptr<Adapter>> create_adapter(std::string_view name,
                                                  std::string_view tunnel_type,
                                                  const AdapterGuid& guid) override {
    // Once per process, before the first adapter: the driver's log lines go nowhere.
    static std::once_flag logger_set;
    // The once_flag is a function-local static, so the logger is set once per process even across
    // several drivers.
    std::call_once(logger_set, [this] { f_.set_logger(discard_log_line); });

    const std::wstring wide_name = to_wide(name);
    const std::wstring wide_type = to_wide(tunnel_type);
    // Copies the GUID field by field into the Windows GUID layout.
    GUID requested{};
    requested.Data1 = guid.data1;
    requested.Data2 = guid.data2;
    requested.Data3 = guid.data3;
    for (std::size_t i = 0; i < guid.data4.size(); ++i) requested.Data4[i] = guid.data4[i];
    const WintunAdapterHandle handle =
        f_.create_adapter(wide_name.c_str(), wide_type.c_str(), &requested);
    if (handle == nullptr) return Error{"Failed to create adapter"};
    // Created before the index lookups, so an early return below drops it and its destructor
    // closes the new adapter.
    auto adapter = std::make_shared<WintunAdapterObject>(shared_from_this(), f_, handle);

    // The adapter's interface alias is its name.
    NET_LUID luid{};
    // Alias to LUID, then LUID to index. The index is what interface_index reports afterwards.
    if (const DWORD error = ConvertInterfaceAliasToLuid(wide_name.c_str(), &luid); error != 0) {
      return Error{os_error_text(static_cast<int>(error))};
    }
    NET_IFINDEX index = 0;
    if (const DWORD error = ConvertInterfaceLuidToIndex(&luid, &index); error != 0) {
      return Error{os_error_text(static_cast<int>(error))};
    }
    adapter->set_interface_index(index);
    return std::shared_ptr<Adapter>(std::move(adapter));
  }

 private:
  const HMODULE module_;
  const WintunFunctions f_;
};

}  // namespace

Result<AdapterGuid> random_adapter_guid() {
  UUID uuid{};
  // A local-only UUID is still random, which is all an adapter GUID needs.
  if (const RPC_STATUS status = UuidCreate(&uuid);
      status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY) {
    return Error{os_error_text(static_cast<int>(status))};
  }
  // Field-by-field copy of the UUID into AdapterGuid's four members.
  AdapterGuid guid;
  guid.data1 = uuid.Data1;
  guid.data2 = uuid.Data2;
  guid.data3 = uuid.Data3;
  for (std::size_t i = 0; i < guid.data4.size(); ++i) guid.data4[i] = uuid.Data4[i];
  return guid;
}

// Loads wintun.dll only from the full path driver_path gives, then resolves every entry point. A
// failure at either step frees what was loaded and returns the loader's text.
Result<std::shared_ptr<AdapterDriver>> load_adapter_driver() {
  const std::wstring path = driver_path();
  // No "cannot find the DLL" dialog box for this thread while loading.
  DWORD previous_mode = 0;
  // SEM_FAILCRITICALERRORS suppresses the dialog. The earlier mode is restored right after the
  // load, whatever its outcome.
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
  SetLastError(0);
  HMODULE module = path.empty() ? nullptr : LoadLibraryExW(path.c_str(), nullptr, 0);
  // An empty path skips the load and sets ERROR_MOD_NOT_FOUND, so loader_error sees a code rather
  // than none.
  if (path.empty()) SetLastError(ERROR_MOD_NOT_FOUND);
  // The text is built before SetThreadErrorMode runs, since that call could change the last error.
  const std::string load_error = module == nullptr ? loader_error("LoadLibraryExW") : std::string();
  SetThreadErrorMode(previous_mode, nullptr);
  if (module == nullptr) return Error{load_error};

  WintunFunctions functions{};
  // Cleared so that a missing name with no code set is reported as such.
  SetLastError(0);
  if (!look_up_all(module, functions)) {
    const std::string error = loader_error("GetProcAddress");
    FreeLibrary(module);
    return Error{error};
  }
  return std::shared_ptr<AdapterDriver>(std::make_shared<WintunDriver>(module, functions));
}

}  // namespace nuvra::platform
