/*
 * Keeps secret bytes out of released memory. Every path that drops a buffer zeroes it through
 * wipe_secret first: move assignment, destruction and growth in append.
 */
#include "platform/secret_wipe.h"

#include <algorithm>
#include <utility>

namespace nuvra::platform {

void wipe_secret_text(std::string& text) {
  // Growing to the capacity needs no new storage, so wipe_secret reaches every byte of the
  // existing buffer.
  text.resize(text.capacity());
  wipe_secret(text.data(), text.size());
  text.clear();
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end()) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::append(std::span<const std::uint8_t> bytes) {
  const std::size_t needed = bytes_.size() + bytes.size();
  if (needed > bytes_.capacity()) {
    // Grown here rather than by the vector, which would free the old buffer unwiped.
    std::vector<std::uint8_t> larger;
    // The capacity at least doubles, so many small appends reallocate, and wipe an old buffer,
    // only a logarithmic number of times.
    larger.reserve(std::max(needed, 2 * bytes_.capacity()));
    larger.assign(bytes_.begin(), bytes_.end());
    wipe();
    bytes_ = std::move(larger);
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) wipe_secret(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace nuvra::platform
