/*
 * Runs a piece of work on a new thread with a chosen stack size and name, blocks the caller until
 * it finishes, and turns each pthread failure code into the system's error text.
 */
#include "main/sized_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "platform/os_error.h"

namespace nuvra::main {

Status run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                           std::function<void()> work) {
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes); rc != 0) return Error{platform::os_error_text(rc)};
  // Destroys the attributes on every return path, including the early failures below.
  std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> owned(&attributes,
                                                                  pthread_attr_destroy);
  if (int rc = pthread_attr_setstacksize(&attributes, stack_bytes); rc != 0) {
    return Error{platform::os_error_text(rc)};
  }
  struct Start {
    std::string name;
    std::function<void()> work;
  } start{name.substr(0, 15), std::move(work)};
  auto body = [](void* data) -> void* {
    auto* start = static_cast<Start*>(data);
    // Named from inside, so the name is in place before any of the work runs.
    pthread_setname_np(pthread_self(), start->name.c_str());
    start->work();
    return nullptr;
  };
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attributes, body, &start); rc != 0) {
    return Error{platform::os_error_text(rc)};
  }
  // Joining before the return keeps start, which lives in this stack frame, alive for as long as
  // the thread reads it.
  pthread_join(thread, nullptr);
  return Ok{};
}

}  // namespace nuvra::main
