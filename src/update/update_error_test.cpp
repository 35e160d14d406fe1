/*
 * Checks the code word for every UpdateFailure value, and the exact JSON text of each progress
 * stage, including key order and a null total.
 */
#include "update/update_error.h"

#include <gtest/gtest.h>

#include "update/progress.h"

namespace nuvra::update {
namespace {

TEST(UpdateErrorCode, EveryFailureClassHasItsCodeWord) {
  const std::pair<UpdateFailure, const char*> rows[] = {
      {UpdateFailure::installer_io, "instalador"},
      {UpdateFailure::http_client, "rede"},
      {UpdateFailure::manifest_unreadable, "rede"},
      {UpdateFailure::release_not_found, "rede"},
      {UpdateFailure::download_status, "rede"},
      {UpdateFailure::not_an_installer, "formato"},
      {UpdateFailure::signature_encoding, "assinatura"},
      {UpdateFailure::signature_invalid, "assinatura"},
      {UpdateFailure::signature_without_version, "assinatura"},
      {UpdateFailure::signature_other_version, "assinatura"},
      {UpdateFailure::no_platform_entry, "falha"},
      {UpdateFailure::unparsable_url, "falha"},
      {UpdateFailure::unparsable_version, "falha"},
      {UpdateFailure::temp_folder, "falha"},
      {UpdateFailure::client_setup, "falha"},
  };
  // The rows list all fifteen enumerators, so a new failure without a row goes untested here.
  for (const auto& [failure, word] : rows) EXPECT_EQ(update_error_code(failure), word);
}

TEST(UpdateProgress, EventsAreWrittenWithTheirKeysInOrder) {
  std::vector<std::string> sent;
  const ProgressSink sink = [&](nlohmann::ordered_json message) { sent.push_back(message.dump()); };
  // 16384 bytes received of a known total of 104857600.
  serialize_update_progress({UpdateProgress::Stage::download, 16384, 104857600}, sink);
  serialize_update_progress(
      {UpdateProgress::Stage::download, 18446744073709551615ull, std::nullopt}, sink);
  serialize_update_progress({UpdateProgress::Stage::verify}, sink);
  serialize_update_progress({UpdateProgress::Stage::install}, sink);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"stage":"download","downloaded":16384,"total":104857600})",
                      R"({"stage":"download","downloaded":18446744073709551615,"total":null})",
                      R"({"stage":"verify"})", R"({"stage":"install"})"}));
}

}  // namespace
}  // namespace nuvra::update
