// A minimal reader of one DER element (tag, length, content) for walking a certificate
// in place. Only what the pin check needs: one-byte tags, definite lengths of at most
// four length bytes; everything else reads as malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace nuvra::pin {

using Bytes = std::span<const std::uint8_t>;

// All four are views into the buffer given to der_read_tlv; nothing is copied.
struct DerElement {
  std::uint8_t tag = 0;
  Bytes value;    // the content bytes
  Bytes element;  // tag byte, length bytes and content
  Bytes rest;     // everything after the element
};

// Nothing when `bytes` does not start with a well-formed element: fewer than two bytes,
// the indefinite form (0x80), more than four length bytes, or a length longer than the
// bytes that follow. Non-minimal lengths are accepted; bytes after the element are not
// looked at.
std::optional<DerElement> der_read_tlv(Bytes bytes);

}  // namespace nuvra::pin
