// The Linux helper start with its reaper's system calls as a parameter, for tests.
#pragma once

#include "platform/helper_process.h"
#include "platform/linux/process_reaper.h"

namespace nuvra::platform::linux_os {

Result<std::unique_ptr<HelperLaunch>> start_elevated_helper(const HelperLaunchRequest& request,
                                                            const ReaperCalls& calls);

}  // namespace nuvra::platform::linux_os
