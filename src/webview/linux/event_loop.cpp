/*
 * Moves the task to the heap, where a one-shot idle source at default priority runs it on GLib's
 * default main context. The source's destroy notify then deletes it, so the task runs once and is
 * freed by the loop.
 */
#include "webview/event_loop.h"

#include <glib.h>

namespace nuvra::webview {

void post_to_event_loop(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace nuvra::webview
