// The tunnel's virtual network adapter and its packet session (Wintun on Windows, a TUN
// device on Linux).
//
// Ownership: a session keeps its adapter alive and an adapter keeps its driver alive;
// the adapter is removed, with the addresses and routes bound to it, when the last holder
// lets go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace nuvra::platform {

struct AdapterGuid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
};

// One packet session. Receiving is for one thread and sending for one (other) thread at
// a time; signal_shutdown may be called from any thread.
class AdapterSession {
 public:
  virtual ~AdapterSession() = default;

  // Blocks until one IP packet arrives (the span stays valid until release_packet) or
  // until the shutdown event fires, which fails the call and resets the event.
  virtual Result<std::span<const std::uint8_t>> receive_packet() = 0;
  virtual void release_packet(std::span<const std::uint8_t> packet) = 0;

  // Room for an outgoing packet of `size` bytes, or nothing when the send ring is full.
  virtual std::optional<std::span<std::uint8_t>> allocate_send_packet(std::size_t size) = 0;
  // Sends a packet obtained from allocate_send_packet (all of it).
  virtual void send_packet(std::span<std::uint8_t> packet) = 0;

  // Wakes a receive_packet that waits (or the next one to wait).
  virtual Status signal_shutdown() = 0;
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual std::uint32_t interface_index() const = 0;
  // One session per adapter. `ring_capacity` is the size of each packet ring in bytes
  // where the driver has rings (Wintun); the Linux kernel queues on its own.
  virtual Result<std::shared_ptr<AdapterSession>> start_session(std::uint32_t ring_capacity) = 0;
};

class AdapterDriver {
 public:
  virtual ~AdapterDriver() = default;
  // Creates the adapter `name` (its interface alias) with the given GUID and reads its
  // interface index. On Linux the kernel interface name is derived from `name`: ASCII
  // letters and digits kept, blanks and "-" become "-", anything else dropped, at most
  // 15 bytes ("nuvra" when nothing is left); Linux has no adapter GUID.
  virtual Result<std::shared_ptr<Adapter>> create_adapter(std::string_view name,
                                                          std::string_view tunnel_type,
                                                          const AdapterGuid& guid) = 0;
};

// A fresh random GUID (version 4, RFC 4122 variant), for an adapter whose stable GUID is
// taken. Windows: UuidCreate. Fails with the system's text.
Result<AdapterGuid> random_adapter_guid();

// Loads the driver (wintun.dll beside the executable; on Linux, checks /dev/net/tun).
// Fails with the loader's text.
Result<std::shared_ptr<AdapterDriver>> load_adapter_driver();

}  // namespace nuvra::platform
