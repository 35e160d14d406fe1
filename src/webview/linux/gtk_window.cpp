/*
 * Implements the window and page host on one GtkWindow holding one WebKitWebView. create builds
 * the content manager, the view and the window, and connects GTK signals with the object as data.
 * It realises the window and asks for the window manager's frame before any show. Configure,
 * window-state and focus signals become WindowEvents through on_event_. on_destroy nulls window_
 * and view_, so require_open fails every later operation. Logical sizes become GTK pixels by
 * rounding, and GTK pixels become physical pixels by multiplying by the integer scale factor.
 */
#include "webview/linux/gtk_window.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/secret_wipe.h"
#include "webview/app_origin.h"

namespace nuvra::webview {
namespace {

// Rounds and clamps to 1..65535. For example, 799.6 gives 800, 0.2 gives 1 and 100000 gives 65535.
int to_gtk_pixels(double logical) {
  return static_cast<int>(std::clamp(std::lround(logical), 1L, 65535L));
}

// Negative sizes count as 0. For example, 800 GTK pixels at scale 2 give 1600.
std::uint32_t to_physical(int gtk_pixels, int scale) {
  return static_cast<std::uint32_t>(std::max(gtk_pixels, 0)) * static_cast<std::uint32_t>(scale);
}

// Tries the window's own monitor, then the primary monitor, then the first one; null only when the
// display reports none.
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// The window's size with its frame, in GTK pixels. Before the window is mapped the window
// manager has not framed it yet: its announced frame (or none) is added to the size.
void outer_gtk_size(GtkWindow* window, const std::optional<FrameExtents>& announced, int* width,
                    int* height) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    *width = frame.width;
    *height = frame.height;
    return;
  }
  gtk_window_get_size(window, width, height);
  if (announced) {
    // The announced extents are in device pixels and are divided by the scale with integer
    // division. For example, top 37 and bottom 4 at scale 2 add 41 / 2 = 20 to the height.
    const int scale = std::max(gtk_widget_get_scale_factor(GTK_WIDGET(window)), 1);
    *width += (announced->left + announced->right) / scale;
    *height += (announced->top + announced->bottom) / scale;
  }
}

void set_icon(GtkWindow* window, const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  // Closed in every case: an open loader complains when it is released.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  // The icon is set only when the data both decoded and closed cleanly; otherwise the window keeps
  // no icon of its own and no error is reported.
  if (written && closed) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  }
  g_object_unref(loader);
}

}  // namespace

GtkWebviewWindow::GtkWebviewWindow(std::string label, bool resizable, EventSink on_event,
                                   std::function<void()> on_destroyed)
    : label_(std::move(label)),
      resizable_(resizable),
      on_event_(std::move(on_event)),
      on_destroyed_(std::move(on_destroyed)) {}

Result<std::unique_ptr<GtkWebviewWindow>> GtkWebviewWindow::create(
    const WindowSettings& settings, WebKitWebContext* web_context, EventSink on_event,
    std::function<void()> on_destroyed) {
  // Built with new because the constructor is private to the class.
  std::unique_ptr<GtkWebviewWindow> self(new GtkWebviewWindow(
      settings.label, settings.resizable, std::move(on_event), std::move(on_destroyed)));

  self->content_ = webkit_user_content_manager_new();
  // The view is bound to the shared web context and to this window's own content manager. Scripts
  // and message handlers added later therefore apply to this view only.
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", self->content_, nullptr));
  WebKitSettings* web_settings = webkit_web_view_get_settings(self->view_);
  // Software compositing: GPU paths cost ~60 MB per process and gain nothing for this UI.
  webkit_settings_set_hardware_acceleration_policy(web_settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = GTK_WINDOW(window);
  gtk_window_set_title(self->window_, settings.title.c_str());
  gtk_window_set_default_size(self->window_, to_gtk_pixels(settings.inner_size.width),
                              to_gtk_pixels(settings.inner_size.height));
  gtk_window_set_resizable(self->window_, settings.resizable);
  if (settings.centered) gtk_window_set_position(self->window_, GTK_WIN_POS_CENTER);
  if (settings.icon_png) set_icon(self->window_, *settings.icon_png);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));
  // Only the view is shown here. The window stays hidden until show(), called just below when
  // settings.visible is set.
  gtk_widget_show(GTK_WIDGET(self->view_));

  // The raw pointer is the signal data. The destructor disconnects these handlers before
  // destroying the widget, so they never see a freed object.
  GtkWebviewWindow* raw = self.get();
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  // Realised now so that monitor and scale queries answer before the first show.
  gtk_widget_realize(window);
  // Asked after realising, because request_frame_extents needs the X window to exist.
  self->announced_frame_ = request_frame_extents(gtk_widget_get_window(window));
  // The result can be ignored: the window was just created, so require_open passes.
  if (settings.visible) (void)self->show();
  return self;
}

GtkWebviewWindow::~GtkWebviewWindow() {
  // Message handlers are disconnected first, so no script message reaches a function freed with
  // handlers_.
  for (auto& [name, handler] : handlers_) {
    g_signal_handlers_disconnect_by_data(content_, handler.get());
  }
  if (window_ != nullptr) {
    // Window signals are cut before the destroy, so on_destroy, and with it on_destroyed_, does
    // not run during destruction. window_ is already null when GTK destroyed the window earlier.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  // Releases the reference create took on the content manager.
  g_object_unref(content_);
}

void GtkWebviewWindow::load(const std::string& url) {
  // Does nothing once the window has been destroyed.
  if (view_ != nullptr) webkit_web_view_load_uri(view_, url.c_str());
}

Status GtkWebviewWindow::require_open() const {
  if (window_ == nullptr) return Error{"the window is closed"};
  return Ok{};
}

int GtkWebviewWindow::scale() const {
  // Never below 1, so sizes are never multiplied by 0.
  return std::max(gtk_widget_get_scale_factor(GTK_WIDGET(window_)), 1);
}

Result<std::optional<Monitor>> GtkWebviewWindow::current_monitor() const {
  NUVRA_RETURN_IF_ERROR(require_open());
  GdkMonitor* monitor = monitor_of(window_);
  // A display without monitors gives an empty answer, not an error.
  if (monitor == nullptr) return std::optional<Monitor>{};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // The work area, in GTK pixels, is multiplied by the monitor's own scale. For example, 1280x700
  // at scale 2 gives 2560x1400.
  const int monitor_scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
  return std::optional<Monitor>{
      Monitor{{to_physical(area.width, monitor_scale), to_physical(area.height, monitor_scale)},
              static_cast<double>(monitor_scale)}};
}

Result<PhysicalSize> GtkWebviewWindow::outer_size() const {
  NUVRA_RETURN_IF_ERROR(require_open());
  int width = 0;
  int height = 0;
  outer_gtk_size(window_, announced_frame_, &width, &height);
  return PhysicalSize{to_physical(width, scale()), to_physical(height, scale())};
}

Result<PhysicalSize> GtkWebviewWindow::inner_size() const {
  NUVRA_RETURN_IF_ERROR(require_open());
  int width = 0;
  int height = 0;
  // The client area only, without the frame.
  gtk_window_get_size(window_, &width, &height);
  return PhysicalSize{to_physical(width, scale()), to_physical(height, scale())};
}

Result<double> GtkWebviewWindow::scale_factor() const {
  NUVRA_RETURN_IF_ERROR(require_open());
  return static_cast<double>(scale());
}

Result<bool> GtkWebviewWindow::is_maximized() const {
  NUVRA_RETURN_IF_ERROR(require_open());
  return static_cast<bool>(gtk_window_is_maximized(window_));
}

Result<bool> GtkWebviewWindow::is_fullscreen() const {
  NUVRA_RETURN_IF_ERROR(require_open());
  // Follows window-state events, so it changes only when the window manager confirms, not when
  // set_fullscreen is called.
  return fullscreen_;
}

Status GtkWebviewWindow::set_size(LogicalSize size) {
  NUVRA_RETURN_IF_ERROR(require_open());
  // Checked before to_gtk_pixels, which would otherwise round NaN or infinity.
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
    return Error{"window size is not a number"};
  }
  const int width = to_gtk_pixels(size.width);
  const int height = to_gtk_pixels(size.height);
  // A window the user cannot resize shrinks only when its default size shrinks too.
  gtk_window_set_default_size(window_, width, height);
  gtk_window_resize(window_, width, height);
  return Ok{};
}

Status GtkWebviewWindow::center() {
  NUVRA_RETURN_IF_ERROR(require_open());
  // shown_ is set by show() and never cleared, so after the first show centring moves the window
  // explicitly.
  if (!shown_) {
    // Before the first map GTK centres with the size the window will really have.
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    return Ok{};
  }
  GdkMonitor* monitor = monitor_of(window_);
  if (monitor == nullptr) return Error{"the window is on no monitor"};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  outer_gtk_size(window_, announced_frame_, &width, &height);
  // For example, a work area at x 0 that is 1920 wide and an outer width of 804 place the window
  // at x = (1920 - 804) / 2 = 558.
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return Ok{};
}

Status GtkWebviewWindow::show() {
  NUVRA_RETURN_IF_ERROR(require_open());
  gtk_widget_show(GTK_WIDGET(window_));
  shown_ = true;
  return Ok{};
}

Status GtkWebviewWindow::set_focus() {
  NUVRA_RETURN_IF_ERROR(require_open());
  // Raises the window, then gives the view the keyboard focus so keys reach the page.
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return Ok{};
}

Status GtkWebviewWindow::unmaximize() {
  NUVRA_RETURN_IF_ERROR(require_open());
  gtk_window_unmaximize(window_);
  return Ok{};
}

Status GtkWebviewWindow::set_fullscreen(bool fullscreen) {
  NUVRA_RETURN_IF_ERROR(require_open());
  if (fullscreen) {
    // Window managers refuse full screen to a window with a fixed size; the fixed size
    // comes back when full screen ends (on_window_state).
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return Ok{};
}

Status GtkWebviewWindow::minimize() {
  NUVRA_RETURN_IF_ERROR(require_open());
  gtk_window_iconify(window_);
  return Ok{};
}

Status GtkWebviewWindow::close() {
  NUVRA_RETURN_IF_ERROR(require_open());
  gtk_window_close(window_);
  return Ok{};
}

Status GtkWebviewWindow::start_dragging() {
  NUVRA_RETURN_IF_ERROR(require_open());
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return Error{"no pointer to drag the window with"};
  int x = 0;
  int y = 0;
  // The drag starts from the pointer's current place on screen with the primary button.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  return Ok{};
}

Status GtkWebviewWindow::set_zoom(double zoom) {
  NUVRA_RETURN_IF_ERROR(require_open());
  // Rejects NaN, infinity, zero and negative values; 1.0 is the normal zoom.
  if (!std::isfinite(zoom) || zoom <= 0) return Error{"zoom must be a positive number"};
  webkit_web_view_set_zoom_level(view_, zoom);
  return Ok{};
}

void GtkWebviewWindow::add_document_start_script(std::string source) {
  // Only the application's own pages: a page of another origin that the window is
  // navigated to must not learn the bridge key.
  const std::string own_pages = std::string(APP_ORIGIN) + "/*";
  // A NULL-terminated list with one pattern matching every path under APP_ORIGIN; the script is
  // also limited to the top frame.
  const gchar* const allow_list[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

Status GtkWebviewWindow::add_message_handler(std::string name,
                                             std::function<void(const std::string& json)> handler) {
  // A name already in handlers_ is refused before WebKit is asked, so it is never registered
  // twice.
  if (handlers_.contains(name) ||
      !webkit_user_content_manager_register_script_message_handler(content_, name.c_str())) {
    return Error{"the message handler \"" + name + "\" is already registered"};
  }
  // The handler lives on the heap, and its address is the signal data that the destructor
  // disconnects by.
  auto& slot = handlers_[name];
  slot = std::make_unique<std::function<void(const std::string&)>>(std::move(handler));
  // The detailed signal delivers only the messages sent to this name.
  const std::string signal = "script-message-received::" + name;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_script_message), slot.get());
  return Ok{};
}

std::string GtkWebviewWindow::message_post_expression(std::string_view name) const {
  // WebKit's script message handlers: window.webkit.messageHandlers[name].postMessage.
  const std::string quoted = nlohmann::json(std::string(name)).dump();
  // Evaluates to postMessage bound to the handler, or to a falsy value when the bridge or that
  // handler is absent.
  return "(() => { const handlers = window.webkit && window.webkit.messageHandlers; "
         "const handler = handlers && handlers[" +
         quoted + "]; return handler && handler.postMessage.bind(handler); })()";
}

void GtkWebviewWindow::evaluate_javascript(std::string source) {
  if (view_ == nullptr) return;
  // No cancellable or callback is given, so the result and any script error are dropped.
  webkit_web_view_evaluate_javascript(view_, source.c_str(), static_cast<gssize>(source.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  // Host answers may carry secrets.
  platform::wipe_secret_text(source);
}

std::string GtkWebviewWindow::current_uri() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // Empty after destruction or before anything is loaded.
  return uri ? uri : "";
}

void GtkWebviewWindow::emit(const WindowEvent& event) {
  if (on_event_) on_event_(*this, event);
}

void GtkWebviewWindow::emit_resized() {
  // Also updates last_size_, so a later configure event with the same size is not reported again.
  Result<PhysicalSize> size = inner_size();
  if (!size) return;
  last_size_ = *size;
  emit(WindowEvent{WindowEvent::Kind::resized, *size});
}

// Sizes arrive in GTK pixels; 800x600 at scale 2 is reported as 1600x1200. A single event can
// report both a resize and a move, the resize first. Returning FALSE lets GTK go on handling the
// event.
gboolean GtkWebviewWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  const int scale = self->scale();
  const PhysicalSize size{to_physical(event->width, scale), to_physical(event->height, scale)};
  const bool moved = event->x != self->last_x_ || event->y != self->last_y_;
  self->last_x_ = event->x;
  self->last_y_ = event->y;
  if (size != self->last_size_) {
    self->last_size_ = size;
    self->emit(WindowEvent{WindowEvent::Kind::resized, size});
  }
  if (moved) self->emit(WindowEvent{WindowEvent::Kind::moved});
  return FALSE;
}

gboolean GtkWebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // A fixed-size window only fills the screen while resizable, whoever started the full
    // screen (the page or the window manager). On leaving, GTK may fix the size before the
    // window manager has restored it, so the window is sized back to its own size.
    if (!self->resizable_) {
      // A window with a fixed size is resizable only while it fills the screen.
      gtk_window_set_resizable(self->window_, self->fullscreen_);
      int width = 0;
      int height = 0;
      gtk_window_get_default_size(self->window_, &width, &height);
      // The default size follows set_size, so it holds the window's own size; it is restored only
      // when leaving full screen and known.
      if (!self->fullscreen_ && width > 0 && height > 0) {
        gtk_window_resize(self->window_, width, height);
      }
    }
    // The page's size may have changed before the window manager confirmed the state, so
    // its resize listeners run again now that the full-screen flag reads true.
    self->evaluate_javascript("window.dispatchEvent(new Event('resize'))");
  }
  // The window manager may confirm a maximise after the matching configure, so the size
  // change is reported again once the state is known.
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
      (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    self->emit_resized();
  }
  return FALSE;
}

gboolean GtkWebviewWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  self->emit(WindowEvent{WindowEvent::Kind::focus_changed, {}, true});
  return FALSE;
}

gboolean GtkWebviewWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  self->emit(WindowEvent{WindowEvent::Kind::focus_changed, {}, false});
  return FALSE;
}

void GtkWebviewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebviewWindow*>(data);
  // After this, require_open fails, while load and evaluate_javascript do nothing. on_destroyed_
  // may end the main loop.
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (self->on_destroyed_) self->on_destroyed_();
}

void GtkWebviewWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                         gpointer data) {
  const auto& handler = *static_cast<std::function<void(const std::string&)>*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // An indent of 0 gives compact JSON; the result is null for values without a JSON form.
  gchar* json = jsc_value_to_json(value, 0);
  // undefined and functions have no JSON form; the handler sees them as null.
  std::string text = json ? std::string(json) : std::string("null");
  if (json != nullptr) {
    // text.size() is the JSON's length, since the copy stopped at its terminating NUL, so the
    // whole buffer is wiped before it is freed.
    platform::wipe_secret(json, text.size());
    g_free(json);
  }
  // A message may carry a secret (a secure_set value).
  handler(text);
  // This copy is wiped after the handler returns, since the handler only borrows it.
  platform::wipe_secret_text(text);
}

}  // namespace nuvra::webview
