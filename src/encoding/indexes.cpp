/*
 * Returns the generated index arrays as read-only spans without copying, and finds a single-byte
 * table by scanning its list by name.
 */
#include "encoding/indexes.h"

namespace nuvra::encoding {
namespace {

struct SingleByteIndex {
  std::string_view name;
  char16_t code_points[128];
};

#include "encoding/index_tables.inc"

}  // namespace

std::span<const char16_t> jis0208_index() { return JIS0208; }
std::span<const char16_t> jis0212_index() { return JIS0212; }
std::span<const char16_t> euc_kr_index() { return EUC_KR; }
std::span<const char16_t> gb18030_index() { return GB18030; }
std::span<const char32_t> big5_index() { return BIG5; }
std::span<const Gb18030Range> gb18030_ranges() { return GB18030_RANGES; }

std::span<const char16_t> single_byte_index(std::string_view name) {
  for (const SingleByteIndex& index : SINGLE_BYTE_INDEXES) {
    // Matching is exact: a name differing in case or whitespace misses and yields the empty span.
    if (index.name == name) return index.code_points;
  }
  return {};
}

}  // namespace nuvra::encoding
