// The GTK 3 + WebKitGTK window: one GtkWindow holding one WebKitWebView. Implements the
// window operations and the page host. Lives on the event-loop thread.
//
// GTK owns the GtkWindow: after it is destroyed (closed by the user or by close()),
// every operation fails with "the window is closed" instead of touching freed widgets.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "webview/context.h"
#include "webview/linux/frame_extents.h"
#include "webview/page_host.h"
#include "webview/window.h"

namespace nuvra::webview {

class GtkWebviewWindow final : public Window, public PageHost {
 public:
  using EventSink = std::function<void(GtkWebviewWindow& window, const WindowEvent& event)>;

  // Creates the hidden, realised window with its web view in `web_context`, configured
  // from `settings`; `on_event` receives every window event, `on_destroyed` runs once
  // when GTK destroys the window.
  static Result<std::unique_ptr<GtkWebviewWindow>> create(const WindowSettings& settings,
                                                          WebKitWebContext* web_context,
                                                          EventSink on_event,
                                                          std::function<void()> on_destroyed);
  ~GtkWebviewWindow() override;
  GtkWebviewWindow(const GtkWebviewWindow&) = delete;
  GtkWebviewWindow& operator=(const GtkWebviewWindow&) = delete;

  void load(const std::string& url);
  bool closed() const { return window_ == nullptr; }

  // Window
  const std::string& label() const override { return label_; }
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_fullscreen() const override;
  Status set_size(LogicalSize size) override;
  Status center() override;
  Status show() override;
  Status set_focus() override;
  Status unmaximize() override;
  Status set_fullscreen(bool fullscreen) override;
  Status minimize() override;
  Status close() override;
  Status start_dragging() override;
  Status set_zoom(double zoom) override;

  // PageHost
  void add_document_start_script(std::string source) override;
  Status add_message_handler(std::string name,
                             std::function<void(const std::string& json)> handler) override;
  std::string message_post_expression(std::string_view name) const override;
  void evaluate_javascript(std::string source) override;
  std::string current_uri() const override;
  Window& window() override { return *this; }

 private:
  GtkWebviewWindow(std::string label, bool resizable, EventSink on_event,
                   std::function<void()> on_destroyed);

  Status require_open() const;
  int scale() const;
  void emit(const WindowEvent& event);
  void emit_resized();

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer handler);

  std::string label_;
  bool resizable_;
  EventSink on_event_;
  std::function<void()> on_destroyed_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  // The frame the window manager said it will add; used until the window is mapped.
  std::optional<FrameExtents> announced_frame_;
  bool shown_ = false;
  bool fullscreen_ = false;
  PhysicalSize last_size_;
  int last_x_ = 0;
  int last_y_ = 0;
  // Stable addresses: the signal connections point at these handlers.
  std::map<std::string, std::unique_ptr<std::function<void(const std::string&)>>> handlers_;
};

}  // namespace nuvra::webview
