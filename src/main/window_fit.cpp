/*
 * Picks the main window's logical size by converting each table entry to physical pixels at the
 * monitor's scale and adding the frame (outer minus inner) before comparing with the work area.
 * When no entry fits, it derives the largest 16:9 size from what the work area leaves. zoom_for
 * converts an inner physical size back to logical pixels and compares it with the reference page;
 * apply_zoom applies the result.
 */
#include "main/window_fit.h"

#include <cmath>
#include <limits>

namespace nuvra::main {
namespace {

// Gives 0 when outer ≤ inner, as for an unframed or hidden window, instead of wrapping around.
std::uint32_t frame_part(std::uint32_t outer, std::uint32_t inner) {
  return outer > inner ? outer - inner : 0;
}

// Example: 1600 logical at scale 1.25 is 2000 physical. The !(physical > 0) test sends NaN, zero
// and negatives to 0, and values at or above the 32-bit maximum saturate.
std::uint32_t to_physical(double logical, double scale) {
  // std::round rounds halves away from zero; NaN clamps to 0.
  const double physical = std::round(logical * scale);
  if (!(physical > 0)) return 0;
  constexpr double max = std::numeric_limits<std::uint32_t>::max();
  return physical >= max ? std::numeric_limits<std::uint32_t>::max()
                         : static_cast<std::uint32_t>(physical);
}

// 64-bit sums: a frame near 2^32 must not wrap into a size that seems to fit.
bool fits(std::uint32_t size, std::uint32_t frame, std::uint32_t available) {
  // Example: a frame of 2^32−1 plus any size exceeds a 1920 work area in 64 bits, so the entry is
  // rejected.
  return std::uint64_t{size} + frame <= available;
}

}  // namespace

webview::LogicalSize fit_window_size(const webview::Monitor& monitor, webview::PhysicalSize outer,
                                     webview::PhysicalSize inner) {
  const double scale = monitor.scale_factor;
  const std::uint32_t frame_width = frame_part(outer.width, inner.width);
  const std::uint32_t frame_height = frame_part(outer.height, inner.height);
  // The table runs largest first, so the first entry that fits is the largest one that fits.
  for (const webview::LogicalSize& entry : WINDOW_SIZE_TABLE) {
    if (fits(to_physical(entry.width, scale), frame_width, monitor.work_area.width) &&
        fits(to_physical(entry.height, scale), frame_height, monitor.work_area.height)) {
      return entry;
    }
  }
  // Subtracting in double lets a frame larger than the work area go negative and clamp to 0;
  // dividing by scale returns to logical pixels.
  const double available_width =
      std::fmax(static_cast<double>(monitor.work_area.width) - frame_width, 0) / scale;
  const double available_height =
      std::fmax(static_cast<double>(monitor.work_area.height) - frame_height, 0) / scale;
  // 9 × 0.0625 is 9/16. For an 800×560 area with a 16×39 frame: min(521, 784 × 9/16 = 441) gives a
  // height of 441 and a width of 784.
  double height = std::floor(std::fmin(available_height, available_width * 9 * 0.0625));
  // For a 400×300 area, the computed height is 216, raised to 270, which gives a width of 480 even
  // though that exceeds the area.
  height = std::fmax(height, MIN_FALLBACK_HEIGHT);
  return {std::floor(16 * height / 9), height};
}

std::optional<double> zoom_for(std::uint32_t width, std::uint32_t height, double scale) {
  // !(scale > 0) also rejects a NaN scale.
  if (width == 0 || height == 0 || !(scale > 0)) return std::nullopt;
  const double zoom_x = width / scale / ZOOM_REFERENCE_PAGE.width;
  const double zoom_y = height / scale / ZOOM_REFERENCE_PAGE.height;
  // The smaller ratio keeps the whole reference page visible; 1920×1200 gives 1.5 and 1.667, so
  // the zoom is 1.5 before the clamp to [0.75, 2.0].
  return std::fmin(std::fmax(std::fmin(zoom_x, zoom_y), MIN_ZOOM), MAX_ZOOM);
}

void apply_zoom(webview::Window& window, std::uint32_t width, std::uint32_t height, double scale) {
  // A refused set_zoom is ignored.
  if (std::optional<double> zoom = zoom_for(width, height, scale)) {
    (void)window.set_zoom(*zoom);
  }
}

}  // namespace nuvra::main
