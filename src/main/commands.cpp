/*
 * Routes each page command call to exactly one answer. The secure-store commands are read and
 * answered on the calling thread. Other names are looked up in a task table built only from the
 * bodies supplied; a task worker reads and checks the arguments, then the bound body runs on the
 * blocking pool. ArgReader turns the call's JSON map into typed values, or into an error naming
 * the key and the command, and answer turns a Result into resolve or reject. invoke_handler builds
 * one handler for the whole process on first use, over a runtime and credential store that are
 * never freed.
 */
#include "main/commands.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "base/text.h"
#include "main/process_updater_component.h"
#include "main/secure_store.h"
#include "main/vpn_commands.h"
#include "net/http_fetch.h"
#include "net/tunnel_flag.h"
#include "platform/secret_wipe.h"

namespace nuvra::main {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A channel argument must be this prefix followed by decimal digits and nothing else; for example
// "__CHANNEL__:7" reads as id 7.
constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";

// The description of a JSON value's type in a reader's complaint. Texts are named but
// never quoted, so a secret sent in the wrong place is not echoed back.
std::string describe(const json& value) {
  // Numbers are quoted through dump, so 5 reads as integer `5`, and booleans show their value.
  // Strings, arrays, maps and bytes give only their kind.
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
    // A discarded value leaves the switch and gets the generic text below.
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

// Builds the reason part of a complaint; for example, an integer 5 where text is wanted gives
// "invalid type: integer `5`, expected a string".
std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// Reads one call's arguments, key by key, in the order the caller asks for them.
class ArgReader {
 public:
  // Keeps only a reference to the call, so a reader must not outlive its invocation. Every read
  // goes back to call_.args() and nothing is cached.
  explicit ArgReader(const webview::Invocation& call) : call_(call) {}

  // A key that is absent, null or not a string is an error, since no default exists for required
  // text.
  Result<std::string> text(std::string_view key) const {
    NUVRA_ASSIGN_OR_RETURN(auto value, required(key));
    return as_text(key, *value);
  }

  // An absent key and a null both give an empty optional, so the body cannot tell them apart; any
  // other non-string is an error.
  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    NUVRA_ASSIGN_OR_RETURN(auto value, optional(key));
    if (value == nullptr) return std::optional<std::string>();
    NUVRA_ASSIGN_OR_RETURN(auto text, as_text(key, *value));
    return std::optional<std::string>(std::move(text));
  }

  // An absent key or a null reads as false, so {"managed": null} behaves like leaving the key out.
  Result<bool> optional_flag(std::string_view key) const {
    NUVRA_ASSIGN_OR_RETURN(auto value, optional(key));
    if (value == nullptr) return false;
    if (!value->is_boolean()) return fail(key, invalid_type(*value, "a boolean"));
    return value->get<bool>();
  }

  // Each element must be an array of exactly two strings, and the first bad element ends the read.
  // A length error reports the actual size; for example ["a","b","c"] gives "invalid length 3".
  Result<std::optional<HeaderList>> optional_pairs(std::string_view key) const {
    NUVRA_ASSIGN_OR_RETURN(auto value, optional(key));
    if (value == nullptr) return std::optional<HeaderList>();
    const json& list = *value;
    if (!list.is_array()) return fail(key, invalid_type(list, "a sequence"));
    HeaderList pairs;
    pairs.reserve(list.size());
    for (const json& pair : list) {
      if (!pair.is_array()) return fail(key, invalid_type(pair, "a tuple of size 2"));
      if (pair.size() != 2) {
        return fail(
            key, "invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
      }
      // Both parts are type-checked before either is converted, so the get<std::string> calls
      // below only ever see strings.
      for (const json& part : pair) {
        if (!part.is_string()) return fail(key, invalid_type(part, "a string"));
      }
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return std::optional<HeaderList>(std::move(pairs));
  }

  // The text must start with the prefix, and from_chars must then consume every remaining
  // character without overflowing a uint64. "__CHANNEL__:7" gives 7, while "__CHANNEL__:" and
  // "__CHANNEL__:x" are refused with the whole text quoted.
  Result<std::uint64_t> channel(std::string_view key) const {
    NUVRA_ASSIGN_OR_RETURN(auto text, this->text(key));
    std::string_view digits(text);
    std::uint64_t id = 0;
    bool valid = digits.starts_with(CHANNEL_PREFIX);
    if (valid) {
      digits.remove_prefix(CHANNEL_PREFIX.size());
      const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
      // All three conditions must hold: digits are present, the parse succeeded within range, and
      // nothing trails them, so "__CHANNEL__:7x" is refused.
      valid = !digits.empty() && status == std::errc() && end == digits.data() + digits.size();
    }
    if (!valid) {
      return fail(key, "invalid channel value `" + text + "`, expected a string in the `" +
                           std::string(CHANNEL_PREFIX) + "ID` format");
    }
    return id;
  }

 private:
  // Every complaint names the key and the command, e.g. "invalid args `key` for command
  // `secure_get`: " followed by the reason.
  Error fail(std::string_view key, const std::string& reason) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + call_.command() +
                 "`: " + reason};
  }

  // The value under `key`; nullptr when absent or null.
  Result<const json*> optional(std::string_view key) const {
    // A bytes payload is refused before the map check so that it gets its own message. Any other
    // non-map, such as an array, is reported as "expected a map".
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

  // The missing-key message is only given when the arguments are a map. For a bytes payload or
  // another non-map, the call falls through to optional, which reports the payload's shape
  // instead.
  Result<const json*> required(std::string_view key) const {
    const json& args = call_.args();
    if (args.is_object() && !args.contains(key)) {
      return fail(key, "command " + call_.command() + " missing required key " + std::string(key));
    }
    auto value = optional(key);
    if (!value) return value;
    // A key that is present but null arrives here as nullptr and is reported as "invalid type:
    // null, expected a string". Every required key is read as text, so the expected kind is fixed.
    if (*value == nullptr) return fail(key, invalid_type(json(), "a string"));
    return value;
  }

  Result<std::string> as_text(std::string_view key, const json& value) const {
    if (!value.is_string()) return fail(key, invalid_type(value, "a string"));
    return value.get<std::string>();
  }

  const webview::Invocation& call_;
};

// Resolves with the value, or rejects with the error text unchanged. Each call of this is one
// answer, so it must run once per invocation.
void answer(webview::Invocation& call, Result<ordered_json> result) {
  if (result) {
    call.resolve(std::move(*result));
  } else {
    call.reject(std::move(result).take_error().text);
  }
}

using Call = std::shared_ptr<webview::Invocation>;
// A command's body bound to the arguments read for it.
using Body = std::function<Result<ordered_json>()>;

// A task command. `read` runs on a task worker: it reads the arguments, makes the checks
// and binds the body, which then runs on the blocking pool.
struct TaskCommand {
  // Returns the body bound to its arguments; an error here rejects the call before any body runs
  // and before the update flag is touched.
  std::function<Result<Body>(const Call&)> read;
  // Put before the runtime's description when the body's job ends without a result.
  std::string lost_prefix;
  // Held by update_busy: a call while another one runs answers "ocupado".
  bool one_at_a_time = false;
};

using TaskTable = std::map<std::string, TaskCommand, std::less<>>;

// Keys are read in the order url, method, headers, body, so when several are wrong the first in
// this order is the one reported.
Result<net::HttpFetchRequest> read_http_fetch_args(const ArgReader& reader) {
  net::HttpFetchRequest args;
  NUVRA_ASSIGN_OR_RETURN(args.url, reader.text("url"));
  NUVRA_ASSIGN_OR_RETURN(args.method, reader.optional_text("method"));
  NUVRA_ASSIGN_OR_RETURN(args.headers, reader.optional_pairs("headers"));
  NUVRA_ASSIGN_OR_RETURN(args.body, reader.optional_text("body"));
  return args;
}

// config is read before name, so a call with only {"managed": true} reports the missing config.
Result<VpnUpArgs> read_vpn_up_args(const ArgReader& reader) {
  VpnUpArgs args;
  NUVRA_ASSIGN_OR_RETURN(args.config, reader.text("config"));
  NUVRA_ASSIGN_OR_RETURN(args.name, reader.text("name"));
  NUVRA_ASSIGN_OR_RETURN(args.managed, reader.optional_flag("managed"));
  return args;
}

// The task commands whose bodies this executable has; any other name is unknown.
TaskTable task_table(const CommandBodies& bodies) {
  // Only commands whose body is set get an entry. Leaving a body empty, as vpn_prepare is in the
  // tests, makes that name unknown to the handler.
  TaskTable table;
  if (bodies.http_fetch) {
    table["http_fetch"] = {
        [body = bodies.http_fetch](const Call& call) -> Result<Body> {
          NUVRA_ASSIGN_OR_RETURN(auto args, read_http_fetch_args(ArgReader(*call)));
          return Body([body, args = std::move(args)]() mutable { return body(std::move(args)); });
        },
        "join: "};
  }
  // Pointers into bodies let each function be tested before it is copied; the pointers are only
  // used while the table is being built.
  const std::pair<const char*, const CommandBodies::NoArgs*> no_arg_bodies[] = {
      {"vpn_prepare", &bodies.vpn_prepare},
      {"vpn_consented", &bodies.vpn_consented},
      {"vpn_down", &bodies.vpn_down},
      {"vpn_status", &bodies.vpn_status},
      {"vpn_wg_public_key", &bodies.vpn_wg_public_key},
      {"vpn_handshake_age", &bodies.vpn_handshake_age},
  };
  for (const auto& [name, body] : no_arg_bodies) {
    // These commands take no arguments, so read ignores the call and hands back the body itself.
    // Their lost_prefix is empty, so a lost job rejects with the runtime's description alone.
    if (*body) table[name] = {[body = *body](const Call&) -> Result<Body> { return body; }};
  }
  if (bodies.vpn_up) {
    table["vpn_up"] = {[body = bodies.vpn_up](const Call& call) -> Result<Body> {
      NUVRA_ASSIGN_OR_RETURN(auto args, read_vpn_up_args(ArgReader(*call)));
      return Body([body, args = std::move(args)]() mutable { return body(std::move(args)); });
    }};
  }
  if (bodies.vpn_unpin_endpoint) {
    table["vpn_unpin_endpoint"] = {
        [body = bodies.vpn_unpin_endpoint](const Call& call) -> Result<Body> {
          NUVRA_ASSIGN_OR_RETURN(auto text, ArgReader(*call).text("ip"));
          const auto ip = parse_strict_ipv4(trim_ascii_white_space(text));
          // This error carries no key or command prefix, unlike the reader's complaints.
          if (!ip) return Error{"IP do nó inválido"};
          return Body([body, ip = *ip] { return body(ip); });
        }};
  }
  if (bodies.update_install) {
    // This is the only entry built with one_at_a_time set, and its lost jobs are prefixed "falha:
    // ".
    table["update_install"] = {[body = bodies.update_install](const Call& call) -> Result<Body> {
                                 NUVRA_ASSIGN_OR_RETURN(auto channel,
                                                        ArgReader(*call).channel("onProgress"));
                                 // The sender captures the shared call, so progress can still
                                 // reach the invocation from the blocking pool after the handler
                                 // has returned. Every message goes to the parsed channel id.
                                 ChannelSender send = [call, id = channel](ordered_json message) {
                                   call->send_channel(id, std::move(message));
                                 };
                                 return Body([body, send = std::move(send)] { return body(send); });
                               },
                               "falha: ", true};
  }
  return table;
}

// Every job either runs or is handed to its `lost`, so each call is answered once, and
// update_busy, once taken, is given back whichever way the body's job ends.
void start_task(const std::shared_ptr<const CommandServices>& services, const TaskCommand& command,
                Call call) {
  // The runtime calls lost when a job ends without running through. It rejects with the command's
  // prefix before the description, e.g. "join: " for http_fetch.
  auto lost = [call, prefix = command.lost_prefix](const std::string& description) {
    call->reject(prefix + description);
  };
  services->runtime.spawn(Job{
      [services, call, read = command.read, one_at_a_time = command.one_at_a_time, lost] {
        // Arguments are read on the task worker rather than on the handler's thread. A read error
        // rejects the call before the update flag is touched.
        auto body = read(call);
        if (!body) {
          call->reject(std::move(body).take_error().text);
          return;
        }
        // exchange returns the old value. false means this call just took the flag; true means
        // another update holds it, so this call is refused and its body never runs.
        if (one_at_a_time && services->update_busy.exchange(true)) {
          call->reject("ocupado");
          return;
        }
        // Both endings of the blocking job share this release, so the flag is cleared whether the
        // body returns or the job is lost. For other commands it does nothing.
        auto release = [services, one_at_a_time] {
          if (one_at_a_time) services->update_busy.exchange(false);
        };
        services->runtime.spawn_blocking(Job{
            [call, run = std::move(*body), release] {
              auto result = run();
              // The flag is given back before the answer, so a caller who sees the answer can
              // start another update at once.
              release();
              answer(*call, std::move(result));
            },
            [lost, release](const std::string& description) {
              release();
              lost(description);
            },
        });
      },
      lost,
  });
}

// A key with no stored entry resolves with null rather than an error.
Result<ordered_json> secure_get_command(const CommandServices& services, const ArgReader& reader) {
  NUVRA_ASSIGN_OR_RETURN(auto key, reader.text("key"));
  NUVRA_ASSIGN_OR_RETURN(auto text, secure_get(services.store, key));
  if (!text) return ordered_json();
  return ordered_json(std::move(*text));
}

Result<ordered_json> secure_set_command(const CommandServices& services, const ArgReader& reader) {
  NUVRA_ASSIGN_OR_RETURN(auto key, reader.text("key"));
  // The value stays in its Result, so the one copy there is wiped in place.
  Result<std::string> value = reader.text("value");
  if (!value) return std::move(value).take_error();
  const Status done = secure_set(services.store, key, *value);
  // The wipe happens whether or not the store accepted the value, and before the status is looked
  // at.
  platform::wipe_secret_text(*value);
  if (!done) return Error{done.error()};
  return ordered_json();
}

Result<ordered_json> secure_del_command(const CommandServices& services, const ArgReader& reader) {
  NUVRA_ASSIGN_OR_RETURN(auto key, reader.text("key"));
  NUVRA_RETURN_IF_ERROR(secure_del(services.store, key));
  return ordered_json();
}

// The secure-store commands, answered before the handler returns; false for other names.
bool run_inline(const CommandServices& services, webview::Invocation& call) {
  using SecureCommand = Result<ordered_json> (*)(const CommandServices&, const ArgReader&);
  // Names match byte for byte, so "Secure_get" or "secure_get " falls through to the task table
  // and is unknown there.
  const std::string& name = call.command();
  SecureCommand command = nullptr;
  if (name == "secure_get") {
    command = secure_get_command;
  } else if (name == "secure_set") {
    command = secure_set_command;
  } else if (name == "secure_del") {
    command = secure_del_command;
  } else {
    return false;
  }
  // Runs on the calling thread, so the call is answered before the handler returns.
  answer(call, command(services, ArgReader(call)));
  return true;
}

}  // namespace

// The services are moved into one shared, immutable copy, and the task table is built once. Every
// call's closure and every job holds both, which keeps them alive while work is in flight.
webview::CommandHandler make_command_handler(CommandServices services) {
  auto shared = std::make_shared<const CommandServices>(std::move(services));
  auto tasks = std::make_shared<const TaskTable>(task_table(shared->bodies));
  return [shared, tasks](std::shared_ptr<webview::Invocation> call) {
    if (run_inline(*shared, *call)) return;
    const auto task = tasks->find(call->command());
    if (task == tasks->end()) {
      // The name is embedded as given, so an empty name yields "Command  not found" with two
      // spaces.
      call->reject("Command " + call->command() + " not found");
      return;
    }
    // start_task takes over the call and holds it until its single answer.
    start_task(shared, task->second, std::move(call));
  };
}

namespace {

CommandServices process_services() {
  // Kept for the whole process: the window process ends from inside the event loop, and
  // a body still blocked then must not hold up the exit.
  static Runtime* const runtime = new Runtime(PROCESS_TASK_WORKERS, PROCESS_BLOCKING_CEILING);
  // The store is released from its owner and never deleted, for the same reason as the runtime.
  static platform::CredentialStore* const store =
      platform::make_system_credential_store().release();
  CommandBodies bodies;
  bodies.http_fetch = [](net::HttpFetchRequest args) { return net::http_fetch_blocking(args); };
  add_vpn_bodies(bodies,
                 VpnCommandContext{vpn_ipc::process_helper_client(), *store, net::vpn_tunnel_up});
  bodies.update_install = [](ChannelSender send) {
    return process_updater_component()->update_install_blocking(send);
  };
  // Refers to the process-wide update_busy, so the handler built here guards updates with that one
  // flag.
  return CommandServices{*runtime, *store, update_busy, std::move(bodies)};
}

}  // namespace

void invoke_handler(std::shared_ptr<webview::Invocation> invocation) {
  // Built on the first call only, as a function-local static, so the runtime, store and bodies are
  // created once; later calls reuse the same handler.
  static const webview::CommandHandler handler = make_command_handler(process_services());
  handler(std::move(invocation));
}

}  // namespace nuvra::main
