// libsodium's set-up, which its functions need before their first use. The Linux build
// links libsodium here (linux/sodium_init.cpp); the Windows build has no libsodium yet.
#pragma once

namespace nuvra::platform {

// Cheap after the first call and safe from any thread. A library that cannot start is a
// fault of the machine, so the process ends with a message on stderr.
void ensure_sodium_ready();

}  // namespace nuvra::platform
