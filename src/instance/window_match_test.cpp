/*
 * Table test of find_instance_window: each row is a window list searched for process 10 and title
 * "NUVRA", with the id expected, if any.
 */
#include "instance/window_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra::instance {
namespace {

using platform::TopLevelWindow;

// Builds a window with only the fields the match reads.
TopLevelWindow window(std::uint64_t id, std::uint32_t pid, std::string title,
                      bool has_owner = false) {
  TopLevelWindow w;
  w.id = id;
  w.pid = pid;
  w.title = std::move(title);
  w.has_owner = has_owner;
  return w;
}

TEST(FindInstanceWindow, OnlyAnUnownedWindowOfTheProcessWithTheExactTitle) {
  struct Row {
    std::vector<TopLevelWindow> windows;
    std::optional<std::uint64_t> found;
  };
  // The title with a trailing NUL has length 6, so it differs from "NUVRA"; in the mixed list id 3
  // wins as the first to pass every check, ahead of the equally valid id 4.
  const Row rows[] = {
      {{window(1, 10, "NUVRA")}, 1},
      {{window(1, 11, "NUVRA")}, std::nullopt},
      {{window(1, 10, "NUVRA", true)}, std::nullopt},
      {{window(1, 10, "NUVRAX")}, std::nullopt},
      {{window(1, 10, "nuvra")}, std::nullopt},
      {{window(1, 10, "NUVR")}, std::nullopt},
      {{window(1, 10, "NUVRA ")}, std::nullopt},
      {{window(1, 10, "")}, std::nullopt},
      {{window(1, 10, std::string("NUVRA\0", 6))}, std::nullopt},
      {{window(1, 10, "NUVRA", true), window(2, 11, "NUVRA"), window(3, 10, "NUVRA"),
        window(4, 10, "NUVRA")},
       3},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) {
    const auto found = find_instance_window(row.windows, 10, "NUVRA");
    // ASSERT ends the test before *row.found is read whenever presence differs.
    ASSERT_EQ(found.has_value(), row.found.has_value());
    if (found) {
      EXPECT_EQ(found->id, *row.found);
    }
  }
}

}  // namespace
}  // namespace nuvra::instance
