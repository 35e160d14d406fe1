// Linux adapter: a TUN device (one read is one IP packet, no packet information header)
// whose session waits with poll() on the device and on an eventfd as the shutdown event.
#include "platform/adapter.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/file_descriptor.h"
#include "platform/linux/interface_name.h"
#include "platform/os_error.h"
#include "platform/random.h"

namespace nuvra::platform {
namespace {

// load_adapter_driver checks this path for access, and create_adapter opens it once for each
// adapter.
constexpr const char* TUN_PATH = "/dev/net/tun";
// Size of both session buffers, which hold a packet of up to this many bytes.
constexpr std::size_t MAX_PACKET_BYTES = 65535;

// Sets IFF_UP through a plain datagram socket used only as a handle for the flag ioctls. The flags
// are read first so that the other flags are kept.
Status bring_link_up(const std::string& name) {
  FileDescriptor control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (control.get() < 0) return Error{os_error_text(errno)};
  ifreq request{};
  // Copying at most IFNAMSIZ-1 bytes into the zeroed request always leaves a terminating zero
  // byte.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return Error{os_error_text(errno)};
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) return Error{os_error_text(errno)};
  return Ok{};
}

class TunAdapter;

// Borrows the device descriptor without owning it. Holding the adapter keeps that descriptor open
// for as long as the session lives.
class TunSession final : public AdapterSession {
 public:
  TunSession(std::shared_ptr<TunAdapter> adapter, int tun_fd, int shutdown_fd)
      : adapter_(std::move(adapter)),
        tun_fd_(tun_fd),
        shutdown_event_(shutdown_fd),
        receive_buffer_(MAX_PACKET_BYTES),
        send_buffer_(MAX_PACKET_BYTES) {}

  // The device is non-blocking, so a read is tried first and poll is used only on EAGAIN, after
  // which the loop reads again. Shutdown is checked before the device, so a pending shutdown wins
  // even when a packet is waiting.
  Result<std::span<const std::uint8_t>> receive_packet() override {
    for (;;) {
      const ssize_t got = read(tun_fd_, receive_buffer_.data(), receive_buffer_.size());
      if (got > 0) return std::span<const std::uint8_t>(receive_buffer_.data(), got);
      if (got == 0) return Error{"adapter closed"};
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return Error{os_error_text(errno)};
      pollfd waits[2] = {{tun_fd_, POLLIN, 0}, {shutdown_event_.get(), POLLIN, 0}};
      if (poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Error{os_error_text(errno)};
      }
      if (waits[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)read(shutdown_event_.get(), &count, sizeof count);  // auto-reset
        return Error{"shutdown"};
      }
      if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Error{"adapter closed"};
    }
  }

  // There is nothing to release: the span views receive_buffer_, which the next receive_packet
  // overwrites.
  void release_packet(std::span<const std::uint8_t>) override {}

  // Every allocation returns the same buffer, so a packet must be sent before the next one is
  // allocated. A size of 0 or above 65535 gets nothing.
  std::optional<std::span<std::uint8_t>> allocate_send_packet(std::size_t size) override {
    if (size == 0 || size > send_buffer_.size()) return std::nullopt;
    return std::span<std::uint8_t>(send_buffer_.data(), size);
  }

  void send_packet(std::span<std::uint8_t> packet) override {
    // A full kernel queue drops the packet, as a full Wintun ring would.
    while (write(tun_fd_, packet.data(), packet.size()) < 0 && errno == EINTR) {
    }
  }

  // Adds 1 to the eventfd counter, which makes it readable for a poll that is waiting now or
  // starts later.
  Status signal_shutdown() override {
    const std::uint64_t one = 1;
    if (write(shutdown_event_.get(), &one, sizeof one) != sizeof one) {
      return Error{os_error_text(errno)};
    }
    return Ok{};
  }

 private:
  std::shared_ptr<TunAdapter> adapter_;
  int tun_fd_;
  FileDescriptor shutdown_event_;
  std::vector<std::uint8_t> receive_buffer_;
  std::vector<std::uint8_t> send_buffer_;
};

// shared_from_this requires creation through make_shared, as create_adapter does; sessions keep
// the adapter alive this way.
class TunAdapter final : public Adapter, public std::enable_shared_from_this<TunAdapter> {
 public:
  TunAdapter(std::shared_ptr<AdapterDriver> driver, int fd, std::uint32_t index)
      : driver_(std::move(driver)), device_(fd), index_(index) {}

  std::uint32_t interface_index() const override { return index_; }

  // The ring capacity is unused here. The flag is set only after both setup steps succeed, so a
  // failed start can be retried. Non-blocking mode is what lets receive_packet fall back to poll.
  Result<std::shared_ptr<AdapterSession>> start_session(std::uint32_t) override {
    if (session_started_) return Error{"session already started"};
    const int flags = fcntl(device_.get(), F_GETFL);
    if (flags < 0 || fcntl(device_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
      return Error{os_error_text(errno)};
    }
    const int shutdown_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shutdown_fd < 0) return Error{os_error_text(errno)};
    session_started_ = true;
    // The session gets the raw descriptor, not a duplicate; it stays open because the session
    // holds this adapter.
    return std::shared_ptr<AdapterSession>(
        std::make_shared<TunSession>(shared_from_this(), device_.get(), shutdown_fd));
  }

 private:
  std::shared_ptr<AdapterDriver> driver_;
  FileDescriptor device_;  // closing it removes the device with its addresses and routes
  std::uint32_t index_;
  bool session_started_ = false;
};

class TunDriver final : public AdapterDriver, public std::enable_shared_from_this<TunDriver> {
 public:
  // Tunnel type and GUID are unused. The code opens the clone device and attaches it as a TUN
  // interface without a packet information header, then brings the link up and reads the index. It
  // uses the name the kernel writes back into the request. The adapter gets a close-on-exec
  // duplicate, and the original closes on return.
  Result<std::shared_ptr<Adapter>> create_adapter(std::string_view name, std::string_view,
                                                  const AdapterGuid&) override {
    const std::string interface_name = linux_os::tun_interface_name(name);
    FileDescriptor device(open(TUN_PATH, O_RDWR | O_CLOEXEC));
    if (device.get() < 0) return Error{os_error_text(errno)};
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, interface_name.c_str(), IFNAMSIZ - 1);
    if (ioctl(device.get(), TUNSETIFF, &request) != 0) return Error{os_error_text(errno)};
    NUVRA_RETURN_IF_ERROR(bring_link_up(request.ifr_name));
    const unsigned index = if_nametoindex(request.ifr_name);
    if (index == 0) return Error{os_error_text(errno)};
    // dup() would drop close-on-exec, and every tool the tunnel starts would hold the device.
    const int fd = fcntl(device.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Error{os_error_text(errno)};
    return std::shared_ptr<Adapter>(std::make_shared<TunAdapter>(shared_from_this(), fd, index));
  }
};

}  // namespace

// Packs the first eight random bytes big-endian into data1, data2 and data3, and copies the rest
// into data4. For example, bytes 6 and 7 of 0xAB and 0xCD give data3 0x4BCD, and a data4[0] of
// 0xFF becomes 0xBF.
Result<AdapterGuid> random_adapter_guid() {
  std::array<std::uint8_t, 16> bytes{};
  NUVRA_RETURN_IF_ERROR(fill_random(bytes));
  AdapterGuid guid;
  guid.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 and the RFC 4122 variant, as UuidCreate makes them.
  guid.data3 = static_cast<std::uint16_t>((bytes[6] << 8 | bytes[7]) & 0x0FFF) | 0x4000;
  std::copy(bytes.begin() + 8, bytes.end(), guid.data4.begin());
  guid.data4[0] = static_cast<std::uint8_t>((guid.data4[0] & 0x3F) | 0x80);
  return guid;
}

// Only checks read and write access to the clone device; nothing is opened until create_adapter,
// and a failure's text names the path.
Result<std::shared_ptr<AdapterDriver>> load_adapter_driver() {
  if (access(TUN_PATH, R_OK | W_OK) != 0) {
    return Error{std::string(TUN_PATH) + ": " + os_error_text(errno)};
  }
  return std::shared_ptr<AdapterDriver>(std::make_shared<TunDriver>());
}

}  // namespace nuvra::platform
