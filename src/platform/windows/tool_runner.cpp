// The Windows side of the tool runner: the tool itself, started from the system directory
// without a console window, its standard output read to the end through a pipe.
#include "platform/tool_runner.h"

#include <windows.h>

#include <array>
#include <vector>

#include "platform/windows/command_line.h"
#include "platform/windows/last_error.h"
#include "platform/windows/system_tool.h"
#include "platform/windows/wide_text.h"

namespace nuvra::platform {
namespace {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The child's standard handles. Standard input reads nothing; standard error is never
// read, so it goes to NUL rather than to a pipe that a chatty tool could fill and block on.
struct ChildHandles {
  OwnedHandle output_read;
  OwnedHandle output_write;
  OwnedHandle null_device;
};

Status open_child_handles(ChildHandles& handles) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(handles.output_read.out(), handles.output_write.out(), &inheritable, 0)) {
    return Error{windows::last_error_text()};
  }
  if (!SetHandleInformation(handles.output_read.get(), HANDLE_FLAG_INHERIT, 0)) {
    return Error{windows::last_error_text()};
  }
  *handles.null_device.out() =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, OPEN_EXISTING, 0, nullptr);
  if (handles.null_device.get() == INVALID_HANDLE_VALUE) return Error{windows::last_error_text()};
  return Ok{};
}

// Starts the process with exactly the two handles of `handles` inherited, so that a tool
// started at the same time on another thread cannot keep our pipe open.
Result<PROCESS_INFORMATION> start_process(const windows::ProcessDescription& description,
                                          std::wstring command_line, ChildHandles& handles) {
  std::array<HANDLE, 2> inherited = {handles.output_write.get(), handles.null_device.get()};
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_storage(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
    return Error{windows::last_error_text()};
  }
  const bool listed =
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                sizeof(HANDLE) * inherited.size(), nullptr, nullptr);
  if (!listed) {
    const std::string error = windows::last_error_text();
    DeleteProcThreadAttributeList(attributes);
    return Error{error};
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.null_device.get();
  startup.StartupInfo.hStdOutput = handles.output_write.get();
  startup.StartupInfo.hStdError = handles.null_device.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(description.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     description.creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                     &startup.StartupInfo, &process);
  const std::string error = started ? std::string() : windows::last_error_text();
  DeleteProcThreadAttributeList(attributes);
  if (!started) return Error{error};
  return process;
}

std::string read_to_end(HANDLE pipe) {
  std::string bytes;
  std::array<char, 4096> chunk;
  DWORD got = 0;
  while (ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got > 0) {
    bytes.append(chunk.data(), got);
  }
  return bytes;
}

class Win32ToolRunner final : public ToolRunner {
 public:
  Result<ToolOutput> run(std::string_view tool, const std::vector<std::string>& args) override {
    const windows::ProcessDescription description = windows::system_tool_command(tool);
    std::vector<std::wstring> wide_args;
    wide_args.reserve(args.size());
    for (const std::string& argument : args) wide_args.push_back(windows::to_wide(argument));

    ChildHandles handles;
    NUVRA_RETURN_IF_ERROR(open_child_handles(handles));
    NUVRA_ASSIGN_OR_RETURN(
        const PROCESS_INFORMATION process,
        start_process(description, windows::build_command_line(description.program, wide_args),
                      handles));
    OwnedHandle process_handle(process.hProcess);
    OwnedHandle thread_handle(process.hThread);
    // Our copies of the child's ends must go, or the pipe never reports its end.
    handles.output_write.reset();
    handles.null_device.reset();

    const std::string raw = read_to_end(handles.output_read.get());
    WaitForSingleObject(process_handle.get(), INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process_handle.get(), &exit_code);
    return ToolOutput{static_cast<int>(exit_code), decode_tool_output(raw)};
  }
};

}  // namespace

}  // namespace nuvra::platform

namespace nuvra::platform::windows {

ToolRunner& system_tool_runner() {
  static Win32ToolRunner runner;
  return runner;
}

}  // namespace nuvra::platform::windows
