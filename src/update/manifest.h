// The release manifest the update endpoint answers: "version", and the download's "url"
// and "signature" either at the top level or under "platforms"."windows-x86_64". Other
// fields ("notes", "pub_date", other platforms) are not read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/release_version.h"
#include "base/result.h"
#include "update/update_error.h"

namespace nuvra::update {

inline constexpr std::string_view PLATFORM_KEY = "windows-x86_64";
// A manifest is a few hundred bytes; anything near this is not one.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;

struct UpdateOffer {
  // Its text is the manifest's own without a leading "v"; the signature must name it.
  ReleaseVersion version;
  // The download address, normalised by the URL parser.
  std::string url;
  // Base64 of the Minisign signature file.
  std::string signature;
};

// An offer, or nothing when no newer version is offered.
using ManifestReading = Result<std::optional<UpdateOffer>, UpdateFailure>;

// Reads a manifest body; an offer only when its version is newer than `current`. The
// version is compared first: a release that is not newer is no update, whatever else the
// manifest holds or lacks.
ManifestReading read_manifest(std::string_view body, const ReleaseVersion& current);

}  // namespace nuvra::update
