// Checks of the progress events a page or driver received, shared by the updater's
// integration tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace nuvra::update_test {

// Checks the order rule of the events: "download" events with a growing count and one
// total, then "verify", then (when `installed`) "install"; returns the download events.
inline std::vector<nlohmann::ordered_json> check_events(const nlohmann::ordered_json& events,
                                                        std::uint64_t size, bool total_known,
                                                        bool installed) {
  std::vector<nlohmann::ordered_json> downloads;
  std::size_t at = 0;
  std::uint64_t previous = 0;
  for (; at < events.size() && events[at]["stage"] == "download"; ++at) {
    const nlohmann::ordered_json& event = events[at];
    EXPECT_EQ(event.dump().rfind(R"({"stage":"download","downloaded":)", 0), 0u) << event.dump();
    EXPECT_GT(event["downloaded"].get<std::uint64_t>(), previous);
    previous = event["downloaded"].get<std::uint64_t>();
    if (total_known) {
      EXPECT_EQ(event["total"], size);
    } else {
      EXPECT_TRUE(event["total"].is_null()) << event.dump();
    }
    downloads.push_back(event);
  }
  EXPECT_EQ(previous, size);
  EXPECT_EQ(events.size(), at + (installed ? 2 : 1)) << events.dump();
  if (at < events.size()) {
    EXPECT_EQ(events[at].dump(), R"({"stage":"verify"})");
  }
  if (installed && at + 1 < events.size()) {
    EXPECT_EQ(events[at + 1].dump(), R"({"stage":"install"})");
  }
  return downloads;
}

}  // namespace nuvra::update_test
