// A stand-in for netsh, route and PowerShell in the tests' Wine prefix. It names itself
// after its own file (netsh, route, powershell) and, steered by the environment:
//   NUVRA_TOOL_LOG               appends one record of the arguments it received, split
//                                both by CommandLineToArgvW and by the C runtime
//   NUVRA_TOOL_LINE_LOG          a file it writes its whole command line to, as received,
//                                for readers that do not split by those rules (msiexec)
//   NUVRA_TOOL_REPLY_<NAME>      a file whose bytes it writes to standard output
//   NUVRA_TOOL_STDERR_<NAME>     a number of bytes it writes to standard error
//   NUVRA_TOOL_EXIT_<NAME>       its exit code (0 when unset)
// A record is the tool name, then each argument, each followed by the unit separator
// U+001F, ended by U+001E and a line feed; all UTF-8.
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring environment(const std::wstring& name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value, 32768);
  if (length == 0 || length >= 32768) return {};
  return std::wstring(value, length);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::wstring own_name() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos) name.resize(dot);
  for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
  return name;
}

std::string record(const std::wstring& name, const std::vector<std::wstring>& args) {
  std::string line = utf8(name);
  for (const std::wstring& argument : args) line += "\x1F" + utf8(argument);
  return line + "\x1E\n";
}

void write_all(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring name = own_name();
  if (const std::wstring log = environment(L"NUVRA_TOOL_LOG"); !log.empty()) {
    int count = 0;
    wchar_t** shell_args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> by_shell(shell_args + 1, shell_args + count);
    LocalFree(shell_args);
    std::vector<std::wstring> by_runtime(argv + 1, argv + argc);
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
    write_all(file, record(name, by_shell) + record(name, by_runtime));
    CloseHandle(file);
  }
  if (const std::wstring line_log = environment(L"NUVRA_TOOL_LINE_LOG"); !line_log.empty()) {
    HANDLE file = CreateFileW(line_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    write_all(file, utf8(GetCommandLineW()));
    CloseHandle(file);
  }
  if (const std::wstring reply = environment(L"NUVRA_TOOL_REPLY_" + name); !reply.empty()) {
    HANDLE file = CreateFileW(reply.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      write_all(GetStdHandle(STD_OUTPUT_HANDLE), std::string(chunk, got));
    }
    CloseHandle(file);
  }
  if (const std::wstring noise = environment(L"NUVRA_TOOL_STDERR_" + name); !noise.empty()) {
    write_all(GetStdHandle(STD_ERROR_HANDLE),
              std::string(std::wcstoul(noise.c_str(), nullptr, 10), 'e'));
  }
  const std::wstring exit_code = environment(L"NUVRA_TOOL_EXIT_" + name);
  return exit_code.empty() ? 0 : static_cast<int>(std::wcstol(exit_code.c_str(), nullptr, 10));
}
