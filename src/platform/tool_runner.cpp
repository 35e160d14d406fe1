/*
 * Decodes before trimming, so trimming judges whole characters such as U+3000, never stray bytes.
 */
#include "platform/tool_runner.h"

#include "base/text.h"
#include "base/utf8.h"

namespace nuvra::platform {

std::string decode_tool_output(std::string_view raw) {
  return std::string(trim_unicode_white_space(decode_utf8(std::string(raw))));
}

}  // namespace nuvra::platform
