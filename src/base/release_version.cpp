/*
 * Parses, orders and prints Semantic Versioning text. parse_release_version drops one "v", then
 * cuts build metadata at the first "+", then the pre-release at the first "-" of what is left, and
 * then needs exactly three numeric core fields. The helpers in the anonymous namespace check
 * identifiers and compare them one at a time. compare_precedence orders by the three numbers, then
 * puts a release above its pre-releases, then compares identifiers. text() builds the canonical
 * string back from the fields.
 */
#include "base/release_version.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace nuvra {
namespace {

// Only ASCII letters, digits and "-" may appear in an identifier. A "-" inside one, as in "a-b",
// is allowed because only the first "-" splits the version.
bool is_identifier_char(char c) { return is_ascii_alphanumeric(c) || c == '-'; }

// A numeric identifier: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" passes and "02" fails. is_ascii_digits also turns away "", "-1" and "+1".
  if (!is_ascii_digits(text) || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  // from_chars fails on a value beyond 64 bits, so "18446744073709551616" gives nothing while
  // "18446744073709551615" fits.
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The flag is true for pre-release parts, which may not have leading zeros ("01" fails), and false
// for build metadata, where "007" is allowed. split yields empty pieces, so "rc..1", a bare
// trailing "-" and a bare trailing "+" all fail.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  for (std::string_view part : split(text, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    if (numeric_without_leading_zero && is_ascii_digits(part) && part.size() > 1 &&
        part[0] == '0') {
      return false;
    }
  }
  return true;
}

// Pre-release identifiers have no leading zeros, so comparing digit strings by length and then by
// text orders them by value. For example "99999999999999999999" beats "1" on length alone, with no
// 64-bit parse.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_number = is_ascii_digits(a), b_number = is_ascii_digits(b);
  if (a_number && b_number) {
    // Equal-length digit runs without leading zeros order like their values, and longer
    // runs are larger, which also holds for numbers beyond 64 bits.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string_view without_v_prefix(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  // Only one "v" goes, so "vv2.0.91" leaves "v2.0.91", whose first field fails parse_number.
  text = without_v_prefix(text);
  ReleaseVersion version;
  // Build metadata is cut first because it may hold a "-" (as in "+build-1") that must not start a
  // pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // For "1.2.3-0.a-b.x" the pre-release is "0.a-b.x", and it splits into "0", "a-b" and "x".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    for (std::string_view part : split(pre, '.')) version.pre_release.emplace_back(part);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]), minor = parse_number(core[1]),
             patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_precedence(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // When both lists are empty the versions are equal. Otherwise the side without a pre-release is
  // the release and ranks higher, so "1.0.0" > "1.0.0-rc.1".
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  // The first identifier that differs decides. If the shared ones are all equal, the longer list
  // wins, so "alpha" < "alpha.1".
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0) {
      return order;
    }
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

// The numbers are printed from their values, which match the input digits only because parsing
// rejects leading zeros.
std::string ReleaseVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    out += i == 0 ? "-" : ".";
    out += pre_release[i];
  }
  if (!build.empty()) out += "+" + build;
  return out;
}

}  // namespace nuvra
