// Fitting the main window to its monitor and zooming its page, so that the page always
// sees about 1280×720 logical pixels. Pure arithmetic plus the window operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "webview/window.h"

namespace nuvra::main {

// Logical 16:9 window sizes, largest first; the first that fits the work area wins.
inline constexpr std::array<webview::LogicalSize, 5> WINDOW_SIZE_TABLE = {{
    {2560, 1440},
    {1920, 1080},
    {1600, 900},
    {1280, 720},
    {960, 540},
}};
inline constexpr double MIN_FALLBACK_HEIGHT = 270;

inline constexpr webview::LogicalSize ZOOM_REFERENCE_PAGE = {1280, 720};
inline constexpr double MIN_ZOOM = 0.75;
inline constexpr double MAX_ZOOM = 2.0;

// The logical size for a window whose frame is outer − inner, on `monitor`: the first
// table entry that fits the work area with its frame, else the largest 16:9 size that
// fits (never under 270 logical pixels high, even if that overflows the work area).
webview::LogicalSize fit_window_size(const webview::Monitor& monitor, webview::PhysicalSize outer,
                                     webview::PhysicalSize inner);

// The page zoom for an inner size in physical pixels at `scale`; nothing for a
// minimised (0×0) window or a scale that is not positive.
std::optional<double> zoom_for(std::uint32_t width, std::uint32_t height, double scale);

// Sets the window's page zoom from its inner size; a refused zoom is dropped.
void apply_zoom(webview::Window& window, std::uint32_t width, std::uint32_t height, double scale);

}  // namespace nuvra::main
