// Loads the adapter driver the way the helper does, from this program's own folder, and
// prints "loaded" or the loader's error text. Copied into scratch folders by
// adapter_test.cpp to try a missing, a partial and a planted wintun.dll.
#include <cstdio>

#include "platform/adapter.h"

int main() {
  auto driver = nuvra::platform::load_adapter_driver();
  std::printf("%s\n", driver.ok() ? "loaded" : driver.error().c_str());
  return 0;
}
