// Release versions: the running program's, and those the update endpoint offers. Semantic
// Versioning 2.0.0, with one leading "v" tolerated. What is used of them: an offered
// version's precedence over the running one, and the canonical text (the running version
// in the update request, an offered one in the download folder's and file's names).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-"; empty for a release.
  std::vector<std::string> pre_release;
  // After "+"; kept for the text, ignored by precedence.
  std::string build;

  // "major.minor.patch[-pre][+build]", without a leading "v". Parsing is strict, so this is
  // the parsed text itself less its "v". Only the characters [0-9A-Za-z.+-] can occur, so
  // the text is safe inside a file name.
  std::string text() const;
};

// Strict Semantic Versioning after dropping one leading "v": no leading zeros in numbers,
// no empty identifiers, numbers that fit 64 bits. Nothing when the text is not a version.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Semantic Versioning precedence: numbers, then a release above its pre-releases, then
// the pre-release identifiers one by one. Build metadata does not count.
std::strong_ordering compare_precedence(const ReleaseVersion& a, const ReleaseVersion& b);

// `text` without one leading "v".
std::string_view without_v_prefix(std::string_view text);

}  // namespace nuvra
