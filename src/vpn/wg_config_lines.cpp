/*
 * Classifies each line of configuration text and hands it to the visitor. One WgConfigLine is
 * reused, and only headers change its section, so every entry carries the section of the last
 * header above it.
 */
#include "vpn/wg_config_lines.h"

#include "base/text.h"

namespace nuvra::vpn {
namespace {

WgSection section_of(std::string_view header) {
  // The brackets are included and matched whole, so "[ Interface ]" selects none.
  if (equals_ignore_ascii_case(header, "[interface]")) return WgSection::interface;
  if (equals_ignore_ascii_case(header, "[peer]")) return WgSection::peer;
  return WgSection::none;
}

}  // namespace

Status read_wg_config_lines(std::string_view text,
                            const std::function<Status(const WgConfigLine&)>& visit) {
  WgConfigLine line;
  for (const std::string_view text_line : split_lines(text)) {
    line.text = text_line;
    const std::string_view significant =
        trim_unicode_white_space(line.text.substr(0, line.text.find('#')));
    const std::size_t equals = significant.find('=');
    line.key.clear();
    line.value = {};
    // This is tested before "=", so "[a]=b" is a header.
    if (significant.starts_with('[')) {
      line.kind = WgLineKind::header;
      line.section = section_of(significant);
    } else if (equals != std::string_view::npos) {
      line.kind = WgLineKind::entry;
      line.key = to_ascii_lower(trim_unicode_white_space(significant.substr(0, equals)));
      line.value = trim_unicode_white_space(significant.substr(equals + 1));
    } else {
      line.kind = WgLineKind::other;
    }
    NUVRA_RETURN_IF_ERROR(visit(line));
  }
  return Ok{};
}

}  // namespace nuvra::vpn
