// Runs one prepare of the helper link with the real launch code for the program given as
// argument 1, and prints "true", "false" or "error: <text>". The tests run it as a user
// without rights, so that the launch goes through pkexec.
#include <cstdio>

#include "vpn_ipc/helper_link.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  nuvra::vpn_ipc::HelperClient client(nuvra::vpn_ipc::elevated_launcher(argv[1]));
  const auto prepared = client.prepare();
  if (!prepared) {
    std::printf("error: %s\n", prepared.error().c_str());
  } else {
    std::printf("%s\n", *prepared ? "true" : "false");
  }
  return 0;
}
