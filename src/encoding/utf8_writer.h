// The decoders' output buffer: UTF-8 written through a raw pointer, room checked once per
// step instead of once per byte, so the inner loops stay a few instructions long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace nuvra::encoding {

struct PreparedUtf8 {
  char bytes[4] = {};
  std::uint8_t length = 0;
};

class Utf8Writer {
 public:
  // `expected` is a guess of the output size; the buffer grows past it when needed.
  explicit Utf8Writer(std::size_t expected) { buffer_.resize(expected + kStepRoom); }

  // Room for one decoder step: at most two code points of four bytes each.
  void make_room() {
    if (buffer_.size() - size_ < kStepRoom) grow(kStepRoom);
  }

  void put_ascii(std::uint8_t byte) { buffer_[size_++] = static_cast<char>(byte); }

  void put_ascii_run(const std::uint8_t* bytes, std::size_t length) {
    if (buffer_.size() - size_ < length + kStepRoom) grow(length + kStepRoom);
    std::memcpy(buffer_.data() + size_, bytes, length);
    size_ += length;
  }

  void put(char32_t code_point) {
    const auto c = static_cast<std::uint32_t>(code_point);
    char* out = buffer_.data() + size_;
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      size_ += 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      size_ += 2;
    } else if (c < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      size_ += 3;
    } else {
      out[0] = static_cast<char>(0xF0 | (c >> 18));
      out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (c & 0x3F));
      size_ += 4;
    }
  }

  // A code point already turned into UTF-8, as table-driven decoders keep them.
  void put_prepared(const PreparedUtf8& prepared) {
    std::memcpy(buffer_.data() + size_, prepared.bytes, sizeof prepared.bytes);
    size_ += prepared.length;
  }

  void put_error() { put(0xFFFD); }

  std::string finish() && {
    buffer_.resize(size_);
    return std::move(buffer_);
  }

 private:
  static constexpr std::size_t kStepRoom = 8;

  void grow(std::size_t at_least) { buffer_.resize(buffer_.size() * 2 + at_least); }

  std::string buffer_;
  std::size_t size_ = 0;
};

// How many bytes from `bytes` on are ASCII, looked at eight at a time.
inline std::size_t ascii_run_length(const std::uint8_t* bytes, std::size_t available) {
  std::size_t length = 0;
  while (length + 8 <= available) {
    std::uint64_t word;
    std::memcpy(&word, bytes + length, sizeof word);
    if ((word & 0x8080808080808080U) != 0) break;
    length += 8;
  }
  while (length < available && bytes[length] < 0x80) ++length;
  return length;
}

}  // namespace nuvra::encoding
