/*
 * Drives the command handler through fake invocations and checks every answer exactly. A table of
 * rows pins rejection texts and resolved values. Separate tests cover secure commands answered
 * before the handler returns, progress order on a channel, the one-at-a-time update guard, jobs
 * lost at runtime shutdown or ended by a throw, and a fast call overtaking a slow one. echo_bodies
 * returns what the reader produced, so a row's expected value shows the arguments as read. Each
 * test, through the fixture or on its own, builds a runtime, a fake store and a busy flag, and
 * shuts the runtime down at the end.
 */
#include "main/commands.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/fake_invocation.h"
#include "secure/fake_credential_store.h"

namespace nuvra::main {
namespace {

using nlohmann::json;
using testing::FakeCredentialStore;
using testing::FakeInvocation;

// Bodies that echo what they were given, so a row can check the arguments as read.
CommandBodies echo_bodies() {
  CommandBodies bodies;
  bodies.http_fetch = [](net::HttpFetchRequest args) -> Result<nlohmann::ordered_json> {
    // A body that fails for one URL, so a row can show its error text reaching the page unchanged.
    if (args.url == "https://blocked.example/") return Error{"bloqueado: endereço privado"};
    json headers = json::array();
    // value_or gives an empty list when headers are absent, but the reply then carries null
    // instead of that list, so an absent list and an empty one stay distinct.
    for (const auto& [name, value] : args.headers.value_or(HeaderList{})) {
      headers.push_back({name, value});
    }
    // Absent optionals echo as null; this is how the row that sends explicit nulls expects nulls
    // back.
    return json{{"url", args.url},
                {"method", args.method ? json(*args.method) : json()},
                {"headers", args.headers ? headers : json()},
                {"body", args.body ? json(*args.body) : json()}};
  };
  // Only vpn_status among the argument-free bodies is set, so vpn_prepare and the others are
  // unknown names for this handler.
  bodies.vpn_status = []() -> Result<nlohmann::ordered_json> { return json("down"); };
  bodies.vpn_up = [](VpnUpArgs args) -> Result<nlohmann::ordered_json> {
    return json{{"config", args.config}, {"name", args.name}, {"managed", args.managed}};
  };
  bodies.vpn_unpin_endpoint = [](IpAddress ip) -> Result<nlohmann::ordered_json> {
    return json(ip_text(ip));
  };
  // Two messages in a fixed order let the channel test check both the order and the id.
  bodies.update_install = [](ChannelSender send) -> Result<nlohmann::ordered_json> {
    send(json{{"event", "Started"}});
    send(json{{"event", "Finished"}});
    return json();
  };
  return bodies;
}

class CommandsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so runtime_, store_ and busy_ exist before the handler
  // that refers to them.
  CommandsTest() : handler_(make_command_handler({runtime_, store_, busy_, echo_bodies()})) {}
  // Shutdown runs before the members are destroyed, so no queued job can touch the fake store or
  // the flag after they are gone.
  ~CommandsTest() override { runtime_.shutdown(); }

  FakeInvocation::Answer call(const std::string& command, json args) {
    auto invocation = std::make_shared<FakeInvocation>(command, std::move(args));
    handler_(invocation);
    // When no answer arrives, the row fails with a marker answer instead of dereferencing an empty
    // optional.
    auto answer = invocation->wait_answer();
    EXPECT_TRUE(answer.has_value()) << command << " was never answered";
    return answer.value_or(FakeInvocation::Answer{false, "no answer"});
  }

  // Two task workers and a blocking ceiling of four are enough here, because rows run one at a
  // time.
  Runtime runtime_{2, 4};
  FakeCredentialStore store_;
  std::atomic<bool> busy_{false};
  webview::CommandHandler handler_;
};

struct Row {
  std::string command;
  json args;
  bool ok;
  json expected;  // the resolved value, or the rejection text
};

TEST_F(CommandsTest, AnswersByTable) {
  const std::string bytes_reason =
      "invalid args `key` for command `secure_get`: command secure_get expected a value for key "
      "key but the IPC call used a bytes payload";
  // Rows run in sequence and each waits for its answer, so they never overlap. Texts are compared
  // exactly, including the doubled space when a name ends in a space.
  const Row rows[] = {
      // Names are matched byte for byte; a command without a body is unknown.
      {"Secure_get", {{"key", "nuvra.device.token"}}, false, "Command Secure_get not found"},
      {"secure_get ", {{"key", "nuvra.device.token"}}, false, "Command secure_get  not found"},
      {"vpn_prepare", json::object(), false, "Command vpn_prepare not found"},
      {"", json::object(), false, "Command  not found"},
      // Argument reading.
      {"secure_get", json::object(), false,
       "invalid args `key` for command `secure_get`: command secure_get missing required key key"},
      {"secure_get",
       {{"key", 5}},
       false,
       "invalid args `key` for command `secure_get`: invalid type: integer `5`, expected a "
       "string"},
      {"secure_get",
       {{"key", nullptr}},
       false,
       "invalid args `key` for command `secure_get`: invalid type: null, expected a string"},
      {"secure_get", json::binary({1, 2, 3}), false, bytes_reason},
      {"secure_get", json::array(), false,
       "invalid args `key` for command `secure_get`: invalid type: sequence, expected a map"},
      {"secure_set",
       {{"value", "v"}},
       false,
       "invalid args `key` for command `secure_set`: command secure_set missing required key key"},
      {"secure_set",
       {{"key", "nuvra.device.token"}},
       false,
       "invalid args `value` for command `secure_set`: command secure_set missing required key "
       "value"},
      {"secure_get", {{"key", "nuvra.vpn.wg"}}, false, "chave desconhecida"},
      {"secure_get", {{"key", "nuvra.device.token"}, {"extra", 1}}, true, nullptr},
      {"secure_del", {{"key", "nuvra.device.token"}}, true, nullptr},
      {"secure_set",
       {{"key", "x"}, {"value", std::string(1025, 'a')}},
       false,
       "valor grande demais"},
      // Tasks.
      {"http_fetch", json::object(), false,
       "invalid args `url` for command `http_fetch`: command http_fetch missing required key url"},
      {"http_fetch",
       {{"url", "https://a.example/"},
        {"method", nullptr},
        {"headers", nullptr},
        {"body", nullptr}},
       true,
       {{"url", "https://a.example/"},
        {"method", nullptr},
        {"headers", nullptr},
        {"body", nullptr}}},
      {"http_fetch",
       {{"url", "u"},
        {"method", "POST"},
        {"headers", json::array({json::array({"a", "1"}), json::array({"b", "2"})})},
        {"body", "x"}},
       true,
       {{"url", "u"},
        {"method", "POST"},
        {"headers", json::array({json::array({"a", "1"}), json::array({"b", "2"})})},
        {"body", "x"}}},
      {"http_fetch",
       {{"url", "u"}, {"headers", json::array({json::array({"a"})})}},
       false,
       "invalid args `headers` for command `http_fetch`: invalid length 1, expected a tuple of "
       "size 2"},
      {"http_fetch",
       {{"url", "u"}, {"headers", json::array({json::array({"a", "b", "c"})})}},
       false,
       "invalid args `headers` for command `http_fetch`: invalid length 3, expected a tuple of "
       "size 2"},
      {"http_fetch",
       {{"url", "u"}, {"headers", json::array({json::array({"a", 1})})}},
       false,
       "invalid args `headers` for command `http_fetch`: invalid type: integer `1`, expected a "
       "string"},
      {"http_fetch",
       {{"url", "u"}, {"headers", "a: b"}},
       false,
       "invalid args `headers` for command `http_fetch`: invalid type: string, expected a "
       "sequence"},
      {"http_fetch",
       {{"url", "u"}, {"method", true}},
       false,
       "invalid args `method` for command `http_fetch`: invalid type: boolean `true`, expected a "
       "string"},
      {"http_fetch", {{"url", "https://blocked.example/"}}, false, "bloqueado: endereço privado"},
      {"vpn_status", json::object(), true, "down"},
      {"vpn_up",
       {{"managed", true}},
       false,
       "invalid args `config` for command `vpn_up`: command vpn_up missing required key config"},
      {"vpn_up",
       {{"config", "c"}, {"name", "n"}},
       true,
       {{"config", "c"}, {"name", "n"}, {"managed", false}}},
      {"vpn_up",
       {{"config", "c"}, {"name", "n"}, {"managed", nullptr}},
       true,
       {{"config", "c"}, {"name", "n"}, {"managed", false}}},
      {"vpn_up",
       {{"config", "c"}, {"name", "n"}, {"managed", "yes"}},
       false,
       "invalid args `managed` for command `vpn_up`: invalid type: string, expected a boolean"},
      {"vpn_unpin_endpoint", {{"ip", " 10.0.0.1\t"}}, true, "10.0.0.1"},
      {"vpn_unpin_endpoint", {{"ip", "\n\v\f10.0.0.1 \r"}}, true, "10.0.0.1"},
      {"vpn_unpin_endpoint", {{"ip", "\u00a010.0.0.1"}}, false, "IP do nó inválido"},
      {"vpn_unpin_endpoint", {{"ip", "010.0.0.1"}}, false, "IP do nó inválido"},
      {"vpn_unpin_endpoint", {{"ip", "::1"}}, false, "IP do nó inválido"},
      {"vpn_unpin_endpoint", json::object(), false,
       "invalid args `ip` for command `vpn_unpin_endpoint`: command vpn_unpin_endpoint missing "
       "required key ip"},
      {"update_install", json::object(), false,
       "invalid args `onProgress` for command `update_install`: command update_install missing "
       "required key onProgress"},
      {"update_install",
       {{"onProgress", "__CHANNEL__:x"}},
       false,
       "invalid args `onProgress` for command `update_install`: invalid channel value "
       "`__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format"},
      {"update_install",
       {{"onProgress", "__CHANNEL__:"}},
       false,
       "invalid args `onProgress` for command `update_install`: invalid channel value "
       "`__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
  };
  // Both the outcome and the value are checked, with the command and its arguments printed on a
  // mismatch.
  for (const Row& row : rows) {
    const auto answer = call(row.command, row.args);
    EXPECT_EQ(answer.ok, row.ok) << row.command << " " << row.args.dump();
    EXPECT_EQ(answer.value, row.expected) << row.command << " " << row.args.dump();
  }
  // No update row passes the channel check, so none reaches the point where the flag is taken.
  EXPECT_FALSE(busy_.load()) << "refused update calls never set the flag";
}

TEST_F(CommandsTest, SecureCommandsAnswerBeforeReturningAndRoundTrip) {
  auto set = std::make_shared<FakeInvocation>(
      "secure_set", json{{"key", "nuvra.device.token"}, {"value", "ação"}});
  handler_(set);
  // The count is checked right after the handler returns, without waiting, which shows the secure
  // command ran on this thread.
  ASSERT_EQ(set->answer_count(), 1u);
  EXPECT_TRUE(set->wait_answer()->ok);

  auto get = std::make_shared<FakeInvocation>("secure_get", json{{"key", "nuvra.device.token"}});
  handler_(get);
  ASSERT_EQ(get->answer_count(), 1u);
  // The stored non-ASCII text comes back intact.
  EXPECT_EQ(get->wait_answer()->value, "ação");
}

TEST_F(CommandsTest, UpdateInstallSendsProgressOnItsChannelInOrder) {
  auto invocation =
      std::make_shared<FakeInvocation>("update_install", json{{"onProgress", "__CHANNEL__:7"}});
  handler_(invocation);
  const auto answer = invocation->wait_answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  const auto messages = invocation->channel_messages();
  ASSERT_EQ(messages.size(), 2u);
  // The parsed id 7 goes with every message; the second message's id is not checked.
  EXPECT_EQ(messages[0].first, 7u);
  EXPECT_EQ(messages[0].second["event"], "Started");
  EXPECT_EQ(messages[1].second["event"], "Finished");
  // The flag was taken and given back by the time the answer arrived.
  EXPECT_FALSE(busy_.load());
}

TEST(CommandsBusy, ASecondUpdateIsRefusedWhileTheFirstRuns) {
  Runtime runtime(2, 4);
  FakeCredentialStore store;
  std::atomic<bool> busy = false;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> open = release.get_future().share();
  std::atomic<int> runs = 0;
  CommandBodies bodies;
  bodies.update_install = [&](ChannelSender send) -> Result<nlohmann::ordered_json> {
    // Only the first run blocks, so the third call's body returns at once.
    if (++runs == 1) {
      entered.set_value();
      open.wait();
    }
    send(json("progress"));
    return Error{"assinatura"};
  };
  auto handler = make_command_handler({runtime, store, busy, std::move(bodies)});

  auto first =
      std::make_shared<FakeInvocation>("update_install", json{{"onProgress", "__CHANNEL__:1"}});
  handler(first);
  // Waiting for entered makes sure the first body holds the flag before the second call arrives.
  // The timeout keeps a hang from stalling the suite.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  auto second =
      std::make_shared<FakeInvocation>("update_install", json{{"onProgress", "__CHANNEL__:2"}});
  handler(second);
  const auto refused = second->wait_answer();
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "ocupado");
  // The refused call never ran a body, so nothing was sent on channel 2.
  EXPECT_TRUE(second->channel_messages().empty());
  EXPECT_TRUE(busy.load());

  release.set_value();
  // The body's error text reaches the page unchanged, and by then the flag has been released.
  EXPECT_EQ(first->wait_answer()->value, "assinatura");
  EXPECT_FALSE(busy.load());

  auto third =
      std::make_shared<FakeInvocation>("update_install", json{{"onProgress", "__CHANNEL__:3"}});
  handler(third);
  EXPECT_EQ(third->wait_answer()->value, "assinatura");
  // Two runs, not three, because the refused call never reached the body.
  EXPECT_EQ(runs.load(), 2);
  runtime.shutdown();
}

TEST(CommandsAbnormalEnd, TasksThatEndWithoutAResultAnswerWithTheirPrefix) {
  struct AbnormalRow {
    std::string command;
    json args;
    std::string expected;
  };
  // vpn_status has an empty prefix, so its expected text is the runtime's description alone.
  const AbnormalRow rows[] = {
      {"http_fetch", {{"url", "u"}}, std::string("join: ") + JOB_CANCELLED},
      {"update_install", {{"onProgress", "__CHANNEL__:1"}}, std::string("falha: ") + JOB_CANCELLED},
      {"vpn_status", json::object(), JOB_CANCELLED},
  };
  // Each row gets a fresh runtime, since the row ends by shutting it down.
  for (const AbnormalRow& row : rows) {
    // The only blocking worker is held, so the body waits in the queue and is dropped when
    // the runtime shuts down.
    Runtime runtime(1, 1);
    FakeCredentialStore store;
    std::atomic<bool> busy = false;
    auto handler = make_command_handler({runtime, store, busy, echo_bodies()});
    std::promise<void> entered;
    std::promise<void> release;
    // This job occupies the single blocking slot. It runs rather than waits, so it is given no
    // lost handler.
    runtime.spawn_blocking(Job{[&] {
                                 entered.set_value();
                                 release.get_future().wait();
                               },
                               nullptr});
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    auto invocation = std::make_shared<FakeInvocation>(row.command, row.args);
    handler(invocation);
    // Shutdown starts on its own thread so that this thread can wait for the dropped body's answer
    // and only then free the held job.
    std::thread stopper([&] { runtime.shutdown(); });
    const auto answer = invocation->wait_answer();
    release.set_value();
    stopper.join();
    ASSERT_TRUE(answer.has_value()) << row.command;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, row.expected);
    // Exactly one answer: the lost path answers and the body never runs.
    EXPECT_EQ(invocation->answer_count(), 1u);
    // For the update row, this shows the flag is also released on the lost path.
    EXPECT_FALSE(busy.load()) << row.command;
  }
}

TEST(CommandsAbnormalEnd, ABodyThatThrowsIsAnsweredWithTheRuntimesDescription) {
  Runtime runtime(1, 1);
  FakeCredentialStore store;
  std::atomic<bool> busy = false;
  CommandBodies bodies;
  bodies.http_fetch = [](net::HttpFetchRequest) -> Result<nlohmann::ordered_json> {
    throw std::runtime_error("boom");
  };
  auto handler = make_command_handler({runtime, store, busy, std::move(bodies)});
  auto invocation = std::make_shared<FakeInvocation>("http_fetch", json{{"url", "u"}});
  handler(invocation);
  const auto answer = invocation->wait_answer();
  ASSERT_TRUE(answer.has_value());
  // The runtime describes the throw as JOB_PANICKED, a colon and the exception's text, and the
  // command then puts "join: " in front.
  EXPECT_EQ(answer->value, std::string("join: ") + JOB_PANICKED + ": boom");
  runtime.shutdown();
}

TEST(CommandsConcurrency, ALaterFastCallIsAnsweredBeforeASlowOne) {
  Runtime runtime(2, 4);
  FakeCredentialStore store;
  std::atomic<bool> busy = false;
  std::promise<void> release;
  std::shared_future<void> open = release.get_future().share();
  CommandBodies bodies;
  // Only the "slow" URL waits on the shared future, so the fast call's body can finish while the
  // slow one is held.
  bodies.http_fetch = [open](net::HttpFetchRequest args) -> Result<nlohmann::ordered_json> {
    if (args.url == "slow") open.wait();
    return json(args.url);
  };
  auto handler = make_command_handler({runtime, store, busy, std::move(bodies)});
  auto slow = std::make_shared<FakeInvocation>("http_fetch", json{{"url", "slow"}});
  auto fast = std::make_shared<FakeInvocation>("http_fetch", json{{"url", "fast"}});
  handler(slow);
  handler(fast);
  ASSERT_TRUE(fast->wait_answer().has_value());
  // slow is still held on the blocking pool, so it has no answer even though it was called first.
  EXPECT_EQ(slow->answer_count(), 0u);
  release.set_value();
  EXPECT_EQ(slow->wait_answer()->value, "slow");
  runtime.shutdown();
}

}  // namespace
}  // namespace nuvra::main
