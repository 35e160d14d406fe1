// nuvra-desktop: the window process, or with --vpn-helper the elevated VPN helper.
#include <string>
#include <vector>

#include "instance/instance_guard.h"
#include "main/process_mode.h"
#include "main/window_process.h"
#include "vpn_ipc/helper_service.h"
#include "webview/assets/embedded_assets.h"

// The helper mode is chosen before the single-instance guard, so the helper never consults it; the
// window process returns 0 when the guard says exit and otherwise gets the arguments without
// argument 0.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (nuvra::main::process_mode(args) == nuvra::main::ProcessMode::vpn_helper) {
    return nuvra::vpn_ipc::run_vpn_helper(args);
  }
  if (nuvra::instance::ensure_single_instance() == nuvra::instance::GuardOutcome::exit) return 0;
  return nuvra::main::run_window_process(nuvra::webview::embedded_assets(),
                                         std::vector<std::string>(args.begin() + 1, args.end()));
}
