#include "main/commands.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "base/text.h"
#include "main/process_updater.h"
#include "main/secure_store.h"
#include "main/vpn_commands.h"
#include "net/http_fetch.h"
#include "net/tunnel_flag.h"

namespace nuvra::app {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";

// The description of a JSON value's type in a reader's complaint. Texts are named but
// never quoted, so a secret sent in the wrong place is not echoed back.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// Reads one call's arguments, key by key, in the order the caller asks for them.
class ArgReader {
 public:
  explicit ArgReader(const webview::Invocation& call) : call_(call) {}

  Result<std::string> text(std::string_view key) const {
    auto value = required(key);
    if (!value) return std::move(value).take_error();
    return as_text(key, **value);
  }

  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    auto value = optional(key);
    if (!value) return std::move(value).take_error();
    if (*value == nullptr) return std::optional<std::string>();
    auto text = as_text(key, **value);
    if (!text) return std::move(text).take_error();
    return std::optional<std::string>(std::move(*text));
  }

  Result<bool> optional_flag(std::string_view key) const {
    auto value = optional(key);
    if (!value) return std::move(value).take_error();
    if (*value == nullptr) return false;
    if (!(*value)->is_boolean()) return fail(key, invalid_type(**value, "a boolean"));
    return (*value)->get<bool>();
  }

  Result<std::optional<HeaderPairs>> optional_pairs(std::string_view key) const {
    auto value = optional(key);
    if (!value) return std::move(value).take_error();
    if (*value == nullptr) return std::optional<HeaderPairs>();
    const json& list = **value;
    if (!list.is_array()) return fail(key, invalid_type(list, "a sequence"));
    HeaderPairs pairs;
    pairs.reserve(list.size());
    for (const json& pair : list) {
      if (!pair.is_array()) return fail(key, invalid_type(pair, "a tuple of size 2"));
      if (pair.size() != 2) {
        return fail(
            key, "invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
      }
      for (const json& part : pair) {
        if (!part.is_string()) return fail(key, invalid_type(part, "a string"));
      }
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return std::optional<HeaderPairs>(std::move(pairs));
  }

  Result<std::uint64_t> channel(std::string_view key) const {
    auto text = this->text(key);
    if (!text) return std::move(text).take_error();
    std::string_view digits(*text);
    std::uint64_t id = 0;
    bool valid = digits.starts_with(CHANNEL_PREFIX);
    if (valid) {
      digits.remove_prefix(CHANNEL_PREFIX.size());
      const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
      valid = !digits.empty() && status == std::errc() && end == digits.data() + digits.size();
    }
    if (!valid) {
      return fail(key, "invalid channel value `" + *text + "`, expected a string in the `" +
                           std::string(CHANNEL_PREFIX) + "ID` format");
    }
    return id;
  }

 private:
  Error fail(std::string_view key, const std::string& reason) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + call_.command() +
                 "`: " + reason};
  }

  // The value under `key`; nullptr when absent or null.
  Result<const json*> optional(std::string_view key) const {
    const json& args = call_.args();
    if (args.is_binary()) {
      return fail(key, "command " + call_.command() + " expected a value for key " +
                           std::string(key) + " but the IPC call used a bytes payload");
    }
    if (!args.is_object()) return fail(key, invalid_type(args, "a map"));
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return static_cast<const json*>(nullptr);
    return &*found;
  }

  Result<const json*> required(std::string_view key) const {
    const json& args = call_.args();
    if (args.is_object() && !args.contains(key)) {
      return fail(key, "command " + call_.command() + " missing required key " + std::string(key));
    }
    auto value = optional(key);
    if (!value) return value;
    if (*value == nullptr) return fail(key, invalid_type(json(), "a string"));
    return value;
  }

  Result<std::string> as_text(std::string_view key, const json& value) const {
    if (!value.is_string()) return fail(key, invalid_type(value, "a string"));
    return value.get<std::string>();
  }

  const webview::Invocation& call_;
};

void answer(webview::Invocation& call, Result<ordered_json> result) {
  if (result) {
    call.resolve(std::move(*result));
  } else {
    call.reject(std::move(result).take_error().text);
  }
}

using Services = std::shared_ptr<const CommandServices>;
using Call = std::shared_ptr<webview::Invocation>;

// A task command: `prepare` runs on a task worker, reads the arguments and makes the
// checks, and returns the body bound to them (or the error to answer). `abnormal` prefixes
// the runtime's description when the body's job ends without a result; `finish` runs
// once the body's job has ended either way, before the answer.
struct TaskSpec {
  std::function<Result<std::function<Result<ordered_json>()>>(const Services&, const Call&)>
      prepare;
  std::string abnormal;
  std::function<void(const Services&)> finish;
};

void start_task(const Services& services, Call call, TaskSpec spec) {
  auto shared_spec = std::make_shared<const TaskSpec>(std::move(spec));
  auto lost = [call, shared_spec](const std::string& description) {
    call->reject(shared_spec->abnormal + description);
  };
  services->runtime.spawn(Job{
      [services, call, shared_spec, lost] {
        auto body = shared_spec->prepare(services, call);
        if (!body) {
          call->reject(std::move(body).take_error().text);
          return;
        }
        auto ended = [services, shared_spec] {
          if (shared_spec->finish) shared_spec->finish(services);
        };
        services->runtime.spawn_blocking(Job{
            [call, run = std::move(*body), ended] {
              auto result = run();
              ended();
              answer(*call, std::move(result));
            },
            [lost, ended](const std::string& description) {
              ended();
              lost(description);
            },
        });
      },
      lost,
  });
}

TaskSpec no_arg_task(CommandBodies::NoArgs CommandBodies::*member) {
  return {[member](const Services& services,
                   const Call&) -> Result<std::function<Result<ordered_json>()>> {
            return std::function<Result<ordered_json>()>(
                [services, member] { return (services->bodies.*member)(); });
          },
          "", nullptr};
}

TaskSpec http_fetch_task() {
  return {
      [](const Services& services,
         const Call& call) -> Result<std::function<Result<ordered_json>()>> {
        const ArgReader reader(*call);
        HttpFetchArgs args;
        auto url = reader.text("url");
        if (!url) return std::move(url).take_error();
        args.url = std::move(*url);
        auto method = reader.optional_text("method");
        if (!method) return std::move(method).take_error();
        args.method = std::move(*method);
        auto headers = reader.optional_pairs("headers");
        if (!headers) return std::move(headers).take_error();
        args.headers = std::move(*headers);
        auto body = reader.optional_text("body");
        if (!body) return std::move(body).take_error();
        args.body = std::move(*body);
        return std::function<Result<ordered_json>()>([services, args = std::move(args)]() mutable {
          return services->bodies.http_fetch(std::move(args));
        });
      },
      "join: ", nullptr};
}

TaskSpec vpn_up_task() {
  return {
      [](const Services& services,
         const Call& call) -> Result<std::function<Result<ordered_json>()>> {
        const ArgReader reader(*call);
        VpnUpArgs args;
        auto config = reader.text("config");
        if (!config) return std::move(config).take_error();
        args.config = std::move(*config);
        auto name = reader.text("name");
        if (!name) return std::move(name).take_error();
        args.name = std::move(*name);
        auto managed = reader.optional_flag("managed");
        if (!managed) return std::move(managed).take_error();
        args.managed = *managed;
        return std::function<Result<ordered_json>()>([services, args = std::move(args)]() mutable {
          return services->bodies.vpn_up(std::move(args));
        });
      },
      "", nullptr};
}

TaskSpec vpn_unpin_endpoint_task() {
  return {[](const Services& services,
             const Call& call) -> Result<std::function<Result<ordered_json>()>> {
            auto text = ArgReader(*call).text("ip");
            if (!text) return std::move(text).take_error();
            const auto ip = parse_strict_ipv4(trim_ascii_white_space(*text));
            if (!ip) return Error{"IP do nó inválido"};
            return std::function<Result<ordered_json>()>(
                [services, ip = *ip] { return services->bodies.vpn_unpin_endpoint(ip); });
          },
          "", nullptr};
}

TaskSpec update_install_task() {
  return {[](const Services& services,
             const Call& call) -> Result<std::function<Result<ordered_json>()>> {
            auto channel = ArgReader(*call).channel("onProgress");
            if (!channel) return std::move(channel).take_error();
            if (services->update_busy.exchange(true)) return Error{"ocupado"};
            ChannelSender send = [call, id = *channel](ordered_json message) {
              call->send_channel(id, std::move(message));
            };
            return std::function<Result<ordered_json>()>([services, send = std::move(send)] {
              return services->bodies.update_install(send);
            });
          },
          "falha: ", [](const Services& services) { services->update_busy.exchange(false); }};
}

// Looks up a task command whose body this executable has; nullopt for any other name.
std::optional<TaskSpec> find_task(const CommandBodies& bodies, std::string_view name) {
  struct Row {
    std::string_view name;
    bool present;
    std::function<TaskSpec()> spec;
  };
  const Row rows[] = {
      {"http_fetch", bool(bodies.http_fetch), http_fetch_task},
      {"vpn_prepare", bool(bodies.vpn_prepare),
       [] { return no_arg_task(&CommandBodies::vpn_prepare); }},
      {"vpn_consented", bool(bodies.vpn_consented),
       [] { return no_arg_task(&CommandBodies::vpn_consented); }},
      {"vpn_up", bool(bodies.vpn_up), vpn_up_task},
      {"vpn_down", bool(bodies.vpn_down), [] { return no_arg_task(&CommandBodies::vpn_down); }},
      {"vpn_status", bool(bodies.vpn_status),
       [] { return no_arg_task(&CommandBodies::vpn_status); }},
      {"vpn_wg_public_key", bool(bodies.vpn_wg_public_key),
       [] { return no_arg_task(&CommandBodies::vpn_wg_public_key); }},
      {"vpn_handshake_age", bool(bodies.vpn_handshake_age),
       [] { return no_arg_task(&CommandBodies::vpn_handshake_age); }},
      {"vpn_unpin_endpoint", bool(bodies.vpn_unpin_endpoint), vpn_unpin_endpoint_task},
      {"update_install", bool(bodies.update_install), update_install_task},
  };
  for (const Row& row : rows) {
    if (row.name == name) return row.present ? std::optional(row.spec()) : std::nullopt;
  }
  return std::nullopt;
}

// The secure-store commands, answered before the handler returns; false for other names.
bool run_inline(const CommandServices& services, webview::Invocation& call) {
  const std::string& name = call.command();
  const ArgReader reader(call);
  Result<ordered_json> result = ordered_json();
  if (name == "secure_get") {
    auto key = reader.text("key");
    if (!key) {
      result = std::move(key).take_error();
    } else if (auto text = secure_get(services.store, *key); !text) {
      result = std::move(text).take_error();
    } else if (*text) {
      result = ordered_json(std::move(**text));
    }
  } else if (name == "secure_set") {
    auto key = reader.text("key");
    auto value = key ? reader.text("value") : Result<std::string>(std::move(key).take_error());
    if (!value) {
      result = std::move(value).take_error();
    } else {
      const Status done = secure_set(services.store, *key, *value);
      if (!value->empty()) sodium_memzero(value->data(), value->size());
      if (!done) result = Error{done.error()};
    }
  } else if (name == "secure_del") {
    auto key = reader.text("key");
    if (!key) {
      result = std::move(key).take_error();
    } else if (const Status done = secure_del(services.store, *key); !done) {
      result = Error{done.error()};
    }
  } else {
    return false;
  }
  answer(call, std::move(result));
  return true;
}

}  // namespace

webview::CommandHandler make_command_handler(CommandServices services) {
  auto shared = std::make_shared<const CommandServices>(std::move(services));
  return [shared](std::shared_ptr<webview::Invocation> call) {
    if (run_inline(*shared, *call)) return;
    auto task = find_task(shared->bodies, call->command());
    if (!task) {
      call->reject("Command " + call->command() + " not found");
      return;
    }
    start_task(shared, std::move(call), std::move(*task));
  };
}

namespace {

CommandServices process_services() {
  // Kept for the whole process: the window process ends from inside the event loop, and
  // a body still blocked then must not hold up the exit.
  static Runtime* const runtime = new Runtime(PROCESS_TASK_WORKERS, PROCESS_BLOCKING_WORKERS);
  static platform::CredentialStore* const store =
      platform::make_system_credential_store().release();
  CommandBodies bodies;
  bodies.http_fetch = [](HttpFetchArgs args) { return net::http_fetch_blocking(args); };
  add_vpn_bodies(bodies,
                 VpnCommandContext{vpn_ipc::process_helper_client(), *store, net::vpn_tunnel_up});
  bodies.update_install = [](ChannelSender send) { return process_updater()->install(send); };
  return CommandServices{*runtime, *store, update_busy, std::move(bodies)};
}

}  // namespace

void invoke_handler(std::shared_ptr<webview::Invocation> invocation) {
  static const webview::CommandHandler handler = make_command_handler(process_services());
  handler(std::move(invocation));
}

}  // namespace nuvra::app
