// The GTK backend of the application: one WebKit context with the application's data
// folder and asset scheme, one window, and gtk_main as the event loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "webview/app_origin.h"
#include "webview/application_core.h"
#include "webview/data_directory.h"
#include "webview/linux/asset_scheme.h"
#include "webview/linux/gtk_window.h"

namespace nuvra::webview {
namespace {

// Opens the display through gtk_init_check. On failure it builds a message naming whichever
// display variables are set. For example, with DISPLAY=":0" and no WAYLAND_DISPLAY the message
// reads: cannot open display ":0".
Status open_display() {
  if (gtk_init_check(nullptr, nullptr)) return Ok{};
  const char* display = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (display == nullptr && wayland == nullptr) {
    return Error{"no display: neither DISPLAY nor WAYLAND_DISPLAY is set"};
  }
  return Error{std::string("cannot open display ") +
               (display ? std::string("\"") + display + "\"" : "") +
               (display && wayland ? " or " : "") +
               (wayland ? std::string("Wayland display \"") + wayland + "\"" : "")};
}

// Data and cache folders come from the user's XDG data and cache directories joined with
// `identifier`. An error from either stops before any WebKit object is made.
Result<WebKitWebContext*> create_web_context(std::string_view identifier) {
  NUVRA_ASSIGN_OR_RETURN(const std::filesystem::path data,
                         webview_data_directory(g_get_user_data_dir(), identifier));
  NUVRA_ASSIGN_OR_RETURN(const std::filesystem::path cache,
                         webview_data_directory(g_get_user_cache_dir(), identifier));
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps the manager, so this reference is released here.
  g_object_unref(manager);
  // The caller owns this context reference; GtkApplication releases it in its destructor.
  return context;
}

class GtkApplication final : public Application, public AppHandle {
 public:
  // scheme_ is built from core_'s context, which works because core_ is declared, and so
  // constructed, before scheme_. The assets pointer is shared, not copied.
  GtkApplication(ApplicationParts parts, ApplicationContext context)
      : core_(std::move(parts), std::move(context)),
        scheme_{core_.context().assets, core_.context().page_csp} {}

  ~GtkApplication() override {
    // The window and its web view are torn down before the context reference is dropped.
    window_.reset();
    if (web_context_ != nullptr) g_object_unref(web_context_);
  }

  Status start() {
    NUVRA_ASSIGN_OR_RETURN(web_context_, create_web_context(core_.context().identity.identifier));
    // Registered before the window exists and before any load, so the first page request finds the
    // scheme.
    register_asset_scheme(web_context_, scheme_);

    const WindowSettings& settings = core_.context().window;
    NUVRA_ASSIGN_OR_RETURN(window_, GtkWebviewWindow::create(
                                        settings, web_context_,
                                        [this](GtkWebviewWindow& source, const WindowEvent& event) {
                                          // Window events go to the core together with this
                                          // application as the AppHandle.
                                          core_.window_event(*this, source, event);
                                        },
                                        [] { gtk_main_quit(); }));

    // The page API is optional. When present, it is installed before load, so its document-start
    // scripts and message handlers are in place when the page starts.
    if (const PageApiInstaller& install = core_.parts().page_api) {
      if (Status installed = install(*window_, core_.parts().command_handler, core_.context());
          !installed) {
        return installed;
      }
    }
    // Loaded last, once scheme, window and page API are set up.
    window_->load(app_page_url(settings.page));
    return Ok{};
  }

  int run() override {
    // loop_ready is deferred to an idle callback, so it runs only once gtk_main is iterating.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkApplication*>(data);
          self->core_.loop_ready(*self);
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    return 0;
  }

  Window* get_window(std::string_view label) override {
    // Gives null after GTK has destroyed the window, or when the label differs.
    if (window_ == nullptr || window_->closed() || window_->label() != label) return nullptr;
    return window_.get();
  }

 private:
  ApplicationCore core_;
  AssetScheme scheme_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<GtkWebviewWindow> window_;
};

}  // namespace

Result<std::unique_ptr<Application>> build_platform_application(ApplicationParts parts,
                                                                ApplicationContext context) {
  // The display must open before any GTK or WebKit object is created. If start fails, the
  // application is dropped and its destructor releases what start made.
  NUVRA_RETURN_IF_ERROR(open_display());
  auto app = std::make_unique<GtkApplication>(std::move(parts), std::move(context));
  NUVRA_RETURN_IF_ERROR(app->start());
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace nuvra::webview
