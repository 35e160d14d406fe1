// Runs one prepare of the helper link with the real launch code for the program given as
// argument 1, and prints "true", "false" or "error: <text>". Argument 2, when given, is
// the connect deadline in milliseconds. The tests run it as a user without rights, so
// that the launch goes through pkexec.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vpn_ipc/helper_link.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const auto deadline = argc == 3 ? std::chrono::milliseconds(std::atoll(argv[2]))
                                  : nuvra::vpn_ipc::HELPER_CONNECT_DEADLINE;
  nuvra::vpn_ipc::HelperClient client(nuvra::vpn_ipc::elevated_launcher(argv[1]),
                                      {.connect_deadline = deadline});
  const auto prepared = client.prepare();
  if (!prepared) {
    std::printf("error: %s\n", prepared.error().c_str());
  } else {
    std::printf("%s\n", *prepared ? "true" : "false");
  }
  return 0;
}
