// Loads libraries the way the helper does and prints what happened. Copied into scratch
// folders by the tests to try a missing, a partial and a planted wintun.dll.
//   dll_probe              load_adapter_driver: "loaded" or the loader's error text
//   dll_probe restricted   after restrict_library_search: whether a bare "wintun.dll"
//                          beside the program is still found ("found" / "not found"),
//                          then load_adapter_driver as above
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/adapter.h"
#include "platform/helper_process.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "restricted") == 0) {
    nuvra::platform::restrict_library_search();
    HMODULE bare = LoadLibraryW(L"wintun.dll");
    std::printf("%s\n", bare != nullptr ? "found" : "not found");
    if (bare != nullptr) FreeLibrary(bare);
  }
  auto driver = nuvra::platform::load_adapter_driver();
  std::printf("%s\n", driver.ok() ? "loaded" : driver.error().c_str());
  return 0;
}
