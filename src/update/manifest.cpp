/*
 * Turns an endpoint answer into an offer: a size check, a non-throwing JSON parse, the version
 * compared with the running one, then url and signature from the top level or the platform entry,
 * with the address normalised by the URL parser.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace nuvra::update {
namespace {

using nlohmann::json;

// Null when the member is absent or not a string, so one test covers both.
const json* string_member(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

}  // namespace

ManifestReading read_manifest(std::string_view body, const ReleaseVersion& current) {
  // Checked before parsing, so an oversized body is never handed to the parser.
  if (body.size() > MAX_MANIFEST_BYTES) return UpdateFailure::manifest_unreadable;
  // With exceptions off, bad JSON yields a discarded value, which fails the object test below.
  const json manifest = json::parse(body, nullptr, false);
  if (!manifest.is_object()) return UpdateFailure::manifest_unreadable;
  const json* version = string_member(manifest, "version");
  if (version == nullptr) return UpdateFailure::manifest_unreadable;
  const auto parsed_version = parse_release_version(version->get<std::string>());
  if (!parsed_version) return UpdateFailure::unparsable_version;
  UpdateOffer offer;
  offer.version = *parsed_version;
  // A release that is not newer offers nothing, whatever else the manifest holds.
  if (compare_precedence(offer.version, current) <= 0) return std::optional<UpdateOffer>();

  const json* url = string_member(manifest, "url");
  const json* signature = string_member(manifest, "signature");
  // The top-level pair is used only when both members are strings; otherwise both come from the
  // platform entry.
  if (url == nullptr || signature == nullptr) {
    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) {
      return UpdateFailure::manifest_unreadable;
    }
    const auto entry = platforms->find(PLATFORM_KEY);
    // A missing entry has its own failure, distinct from an entry of the wrong type.
    if (entry == platforms->end()) return UpdateFailure::no_platform_entry;
    if (!entry->is_object()) return UpdateFailure::manifest_unreadable;
    url = string_member(*entry, "url");
    signature = string_member(*entry, "signature");
    if (url == nullptr || signature == nullptr) return UpdateFailure::manifest_unreadable;
  }

  const auto parsed_url = url::parse_url(url->get<std::string>());
  if (!parsed_url) return UpdateFailure::unparsable_url;
  // The stored address is the parser's normalised form, which the origin rule later compares.
  offer.url = parsed_url->href();
  offer.signature = signature->get<std::string>();
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace nuvra::update
