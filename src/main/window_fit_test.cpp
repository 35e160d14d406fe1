/*
 * Table-driven checks of fit_window_size, zoom_for and apply_zoom, where each case's name becomes
 * its test name. Fit cases give the work area, scale, outer and inner sizes, and expect a logical
 * size. Zoom cases expect either a zoom, which must also be the one set on a fake window, or none
 * at all.
 */
#include "main/window_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "webview/fake_window_test_support.h"

namespace nuvra::main {
namespace {

using webview::LogicalSize;
using webview::Monitor;
using webview::PhysicalSize;

// One fit scenario: the frame is outer minus inner, and expected is the logical size that must
// come back.
struct FitCase {
  const char* name;
  PhysicalSize work_area;
  double scale;
  PhysicalSize outer;
  PhysicalSize inner;
  LogicalSize expected;
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, PicksTheLargestSizeThatFitsOrTheFallback) {
  const FitCase& c = GetParam();
  const LogicalSize size = fit_window_size(Monitor{c.work_area, c.scale}, c.outer, c.inner);
  EXPECT_EQ(size.width, c.expected.width);
  EXPECT_EQ(size.height, c.expected.height);
}

// Used as an outer size over a 0×0 inner, it gives the largest frame possible.
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Traces: in taskbar_1080p the frame is 16×39, so 1920 + 16 > 1920 rejects 1080p while 1616×939
// fits. In exact_fit, 2576×1479 holds 2560×1440 plus its frame exactly, so one pixel less falls
// back to 1080p. In scale_two, 1920 × 2 + 32 exceeds 3840, which leaves 1600×900. In the u32 case
// nothing is left of the area, so the height is floored to 270 and the width is 480.
INSTANTIATE_TEST_SUITE_P(
    Table, FitTest,
    ::testing::Values(
        FitCase{"taskbar_1080p", {1920, 1040}, 1.0, {1296, 759}, {1280, 720}, {1600, 900}},
        FitCase{"scaled_125", {1920, 1032}, 1.25, {1620, 949}, {1600, 900}, {1280, 720}},
        FitCase{"small_fallback", {800, 560}, 1.0, {1296, 759}, {1280, 720}, {784, 441}},
        FitCase{"tiny_minimum_height", {400, 300}, 1.0, {1296, 759}, {1280, 720}, {480, 270}},
        FitCase{"full_1440_with_frame", {2560, 1440}, 1.0, {1296, 759}, {1280, 720}, {1920, 1080}},
        FitCase{"exact_fit_with_frame", {2576, 1479}, 1.0, {1296, 759}, {1280, 720}, {2560, 1440}},
        FitCase{"one_pixel_short", {2575, 1479}, 1.0, {1296, 759}, {1280, 720}, {1920, 1080}},
        FitCase{"unframed_hidden_window", {1700, 1000}, 1.0, {1280, 720}, {1280, 720}, {1600, 900}},
        FitCase{
            "outer_smaller_than_inner", {1280, 720}, 1.0, {1000, 700}, {1280, 720}, {1280, 720}},
        FitCase{"scale_two", {3840, 2100}, 2.0, {2592, 1518}, {2560, 1440}, {1600, 900}},
        FitCase{"half_pixel_rounds_away", {1281, 721}, 0.5, {0, 0}, {0, 0}, {2560, 1440}},
        FitCase{"frame_near_u32_max_never_wraps",
                {1920, 1080},
                1.0,
                {U32_MAX, U32_MAX},
                {0, 0},
                {480, 270}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty expected means zoom_for returns nothing and no zoom is set.
struct ZoomCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  double scale;
  std::optional<double> expected;
};

class ZoomTest : public ::testing::TestWithParam<ZoomCase> {};

// Runs each case through both zoom_for and apply_zoom; the zoom the fake window records must equal
// expected, including staying empty.
TEST_P(ZoomTest, KeepsTheReferencePageWithinLimits) {
  const ZoomCase& c = GetParam();
  const std::optional<double> zoom = zoom_for(c.width, c.height, c.scale);
  ASSERT_EQ(zoom.has_value(), c.expected.has_value());
  if (zoom) {
    EXPECT_DOUBLE_EQ(*zoom, *c.expected);
  }

  webview::testing::FakeWindow window;
  apply_zoom(window, c.width, c.height, c.scale);
  EXPECT_EQ(window.zoom_set, c.expected);
}

// Traces: at scale 1.25, 2000×1125 is 1600×900 logical, giving 1.25. 800×600 gives min(0.625,
// 0.833), which clamps up to 0.75. 3840×2160 gives 3.0, which clamps down to 2.0.
INSTANTIATE_TEST_SUITE_P(
    Table, ZoomTest,
    ::testing::Values(ZoomCase{"reference", 1280, 720, 1.0, 1.0},
                      ZoomCase{"p900", 1600, 900, 1.0, 1.25},
                      ZoomCase{"p1080", 1920, 1080, 1.0, 1.5},
                      ZoomCase{"p1440", 2560, 1440, 1.0, 2.0},
                      ZoomCase{"p540", 960, 540, 1.0, 0.75},
                      ZoomCase{"wide_1920x1200_width_limits", 1920, 1200, 1.0, 1.5},
                      ZoomCase{"uhd_clamped_high", 3840, 2160, 1.0, 2.0},
                      ZoomCase{"p800x600_clamped_low", 800, 600, 1.0, 0.75},
                      ZoomCase{"p640x360_clamped_low", 640, 360, 1.0, 0.75},
                      ZoomCase{"physical_at_scale_125", 2000, 1125, 1.25, 1.25},
                      ZoomCase{"physical_at_scale_2", 2560, 1440, 2.0, 1.0},
                      ZoomCase{"minimised_zero_width", 0, 720, 1.0, std::nullopt},
                      ZoomCase{"minimised_zero_height", 1280, 0, 1.0, std::nullopt},
                      ZoomCase{"zero_scale", 1280, 720, 0.0, std::nullopt},
                      ZoomCase{"negative_scale", 1280, 720, -1.0, std::nullopt},
                      ZoomCase{"nan_scale", 1280, 720, std::nan(""), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvra::main
