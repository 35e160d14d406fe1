/*
 * Builds the page script from a fixed JavaScript template by inserting the bridge key as a JSON
 * string and the web view's post expression. The script installs once per page, returning early
 * when the internals global already exists. It picks a random 16-byte page id, posts each invoke
 * or window call as a JSON message, and parks the call's promise in a pending map by call id. The
 * host answers through the frozen settle and deliver functions. Settle drops answers for another
 * page id or an unknown call; deliver hands a message to a Channel's listener, or queues it until
 * one is set.
 */
#include "webview/bridge_script.h"

#include <nlohmann/json.hpp>

namespace nuvra::webview {
namespace {

// The script's body; @KEY@ is replaced by a JSON string, @POST@ by the web view's
// expression for its post function.
constexpr std::string_view SCRIPT = R"JS((function () {
  "use strict";
  if (globalThis.__NUVRA_INTERNALS__) return;
  const KEY = @KEY@;
  const post = (@POST@);
  if (typeof post !== "function") return;
  const stringify = JSON.stringify;
  const pageBytes = new Uint8Array(16);
  crypto.getRandomValues(pageBytes);
  const PAGE = Array.from(pageBytes, (b) => b.toString(16).padStart(2, "0")).join("");
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;

  function call(kind, cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const message = { key: KEY, page: PAGE, id: id, kind: kind, cmd: String(cmd) };
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          const view = args instanceof ArrayBuffer ? new Uint8Array(args)
              : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
          message.bytes = Array.from(view);
        } else {
          message.args = args === undefined ? {} : args;
        }
        const text = stringify(message);
        pending.set(id, { resolve: resolve, reject: reject });
        post(text);
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  class Channel {
    constructor() {
      const id = nextChannel++;
      let listener = null;
      const queued = [];
      Object.defineProperty(this, "id", { value: id, enumerable: true });
      Object.defineProperty(this, "onmessage", {
        get: () => listener,
        set: (fn) => {
          listener = typeof fn === "function" ? fn : null;
          while (listener && queued.length) listener(queued.shift());
        },
      });
      channels.set(id, (message) => {
        if (listener) listener(message); else queued.push(message);
      });
    }
    toJSON() { return "__CHANNEL__:" + this.id; }
  }

  function windowCall(cmd) {
    return (args) => call("window", cmd, args);
  }
  const win = Object.freeze({
    isFullscreen: windowCall("is_fullscreen"),
    setFullscreen: (on) => call("window", "set_fullscreen", { fullscreen: on }),
    minimize: windowCall("minimize"),
    close: windowCall("close"),
    startDragging: windowCall("start_dragging"),
    isMaximized: windowCall("is_maximized"),
    innerSize: windowCall("inner_size"),
    outerSize: windowCall("outer_size"),
    scaleFactor: windowCall("scale_factor"),
    setSize: (size) => call("window", "set_size", { size: size }),
    setTitle: (title) => call("window", "set_title", { title: title }),
    hide: windowCall("hide"),
    show: windowCall("show"),
    setFocus: windowCall("set_focus"),
    center: windowCall("center"),
    maximize: windowCall("maximize"),
    unmaximize: windowCall("unmaximize"),
    onResized: (callback) => {
      const listener = () => {
        const ratio = window.devicePixelRatio || 1;
        callback({ payload: { width: Math.round(window.innerWidth * ratio),
                              height: Math.round(window.innerHeight * ratio) } });
      };
      window.addEventListener("resize", listener);
      return () => window.removeEventListener("resize", listener);
    },
  });

  const internals = Object.freeze({
    settle: (answer) => {
      if (!answer || answer.page !== PAGE) return;
      const entry = pending.get(answer.id);
      if (!entry) return;
      pending.delete(answer.id);
      if (answer.ok) entry.resolve(answer.value); else entry.reject(answer.value);
    },
    deliver: (delivery) => {
      const channel = delivery && channels.get(delivery.channel);
      if (channel) channel(delivery.message);
    },
  });
  const api = Object.freeze({
    invoke: (cmd, args) => call("invoke", cmd, args),
    Channel: Channel,
    window: win,
  });
  Object.defineProperty(globalThis, "__NUVRA_INTERNALS__", { value: internals });
  Object.defineProperty(globalThis, "__NUVRA__", { value: api });
})();
)JS";

// Replaces every occurrence of marker with value and resumes the search after the inserted text,
// so a marker inside value is not replaced again. E.g. replacing @KEY@ with "a" in x@KEY@y@KEY@
// gives x"a"y"a".
void replace_all(std::string& text, std::string_view marker, const std::string& value) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

// Each call copies the template, so one script's substitutions never touch another's.
std::string bridge_script(std::string_view key, std::string_view post_expression) {
  std::string script(SCRIPT);
  // The key is inserted as a JSON string literal, so its quotes and backslashes are escaped and
  // cannot end the string in the script.
  replace_all(script, "@KEY@", nlohmann::json(std::string(key)).dump());
  // The post expression is inserted verbatim inside parentheses; if it does not evaluate to a
  // function, the script returns before defining either global.
  replace_all(script, "@POST@", std::string(post_expression));
  return script;
}

}  // namespace nuvra::webview
