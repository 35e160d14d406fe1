// The decoders' output buffer: UTF-8 written through a raw pointer, room checked once per
// step instead of once per byte, so the inner loops stay a few instructions long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace nuvra::encoding {

// The high bit of each byte of a 64-bit word: a word without any is eight ASCII bytes.
inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080U;

// Writes into a string the caller owns, through pointers kept in the writer: the writer
// then holds no pointer into itself, so once a decoder's loop is inlined the compiler keeps
// the position in a register instead of storing it after every byte written.
class Utf8Writer {
 public:
  // `expected` is a guess of the output size; the string grows past it when needed.
  Utf8Writer(std::string& storage, std::size_t expected) : storage_(&storage) {
    storage.resize(expected + STEP_ROOM);
    cursor_ = storage.data();
    end_ = cursor_ + storage.size();
  }

  // Room for one decoder step: at most two code points of four bytes each.
  void make_room() {
    if (static_cast<std::size_t>(end_ - cursor_) < STEP_ROOM) [[unlikely]]
      grow(STEP_ROOM);
  }

  void put_ascii(std::uint8_t byte) { *cursor_++ = static_cast<char>(byte); }

  // Eight ASCII bytes at once; fits in the room of one step.
  void put_ascii_word(std::uint64_t word) {
    std::memcpy(cursor_, &word, sizeof word);
    cursor_ += sizeof word;
  }

  void put(char32_t code_point) {
    const auto c = static_cast<std::uint32_t>(code_point);
    char* out = cursor_;
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      cursor_ = out + 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      cursor_ = out + 2;
    } else if (c < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      cursor_ = out + 3;
    } else {
      out[0] = static_cast<char>(0xF0 | (c >> 18));
      out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (c & 0x3F));
      cursor_ = out + 4;
    }
  }

  void put_error() { put(0xFFFD); }

  // The string given at the start, cut to what was written.
  std::string finish() && {
    storage_->resize(static_cast<std::size_t>(cursor_ - storage_->data()));
    return std::move(*storage_);
  }

 private:
  static constexpr std::size_t STEP_ROOM = 8;

  void grow(std::size_t at_least) {
    const auto used = static_cast<std::size_t>(cursor_ - storage_->data());
    storage_->resize(storage_->size() * 2 + at_least);
    cursor_ = storage_->data() + used;
    end_ = storage_->data() + storage_->size();
  }

  std::string* storage_;
  char* cursor_;
  char* end_;
};

}  // namespace nuvra::encoding
