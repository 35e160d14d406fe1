/*
 * Checks parse_bridge_message against a valid envelope, argument forms, refusals, and the nesting
 * and size limits. It then checks that settle_script and channel_script produce ASCII-only script
 * whose argument parses back to the expected JSON, and that wipe_strings zeros text buffers in
 * place. Each message comes from envelope(), with with() changing or removing one field, so each
 * table row differs from a valid call in exactly one way.
 */
#include "webview/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvra::webview {
namespace {

using nlohmann::json;

// Every parse gets this key, so only rows that alter the message's own "key" field should come
// back with wrong_key set.
const std::string KEY = "HelloWorldHelloWorld";

json envelope() {
  return json{{"key", KEY},       {"page", "p1"},        {"id", 7},
              {"kind", "invoke"}, {"cmd", "secure_get"}, {"args", {{"key", "k"}}}};
}

// Replaces one top-level field of the valid envelope, or erases it when handed the REMOVED
// sentinel, and returns the text; e.g. with("id", -1) is the envelope with id -1 and everything
// else unchanged.
std::string with(const std::string& field, json value) {
  json message = envelope();
  if (value.is_discarded()) {
    message.erase(field);
  } else {
    message[field] = std::move(value);
  }
  return message.dump();
}

// Parsed JSON never holds a discarded value, so with() can use one to mean "remove this field".
const json REMOVED = json(json::value_t::discarded);

TEST(BridgeMessage, ReadsAValidCall) {
  const auto parsed = parse_bridge_message(envelope().dump(), KEY);
  ASSERT_TRUE(parsed.ok());
  const auto& call = parsed.value();
  EXPECT_EQ(call.kind, BridgeCall::Kind::invoke);
  EXPECT_EQ(call.page, "p1");
  EXPECT_EQ(call.id, 7u);
  EXPECT_EQ(call.command, "secure_get");
  EXPECT_EQ(call.args, (json{{"key", "k"}}));

  // The same message handed over as a JSON string holding the text.
  const auto wrapped = parse_bridge_message(json(envelope().dump()).dump(), KEY);
  // The outer dump makes a JSON string literal whose content is the envelope text; the parser must
  // accept this one level of wrapping and read the same call.
  ASSERT_TRUE(wrapped.ok());
  EXPECT_EQ(wrapped->command, "secure_get");
}

TEST(BridgeMessage, ArgumentFormsByTable) {
  struct Row {
    std::string text;
    json args;
  };
  // Null, missing and empty-object args all read as an empty object; a bytes array becomes a
  // binary value with the same bytes, even when empty.
  const Row rows[] = {
      {with("args", nullptr), json::object()},
      {with("args", REMOVED), json::object()},
      {with("args", json::object()), json::object()},
      {with("bytes", json::array({1, 2, 255})), json::binary({1, 2, 255})},
      {with("bytes", json::array()), json::binary({})},
  };
  for (const Row& row : rows) {
    const auto parsed = parse_bridge_message(row.text, KEY);
    ASSERT_TRUE(parsed.ok()) << row.text;
    EXPECT_EQ(parsed->args, row.args) << row.text;
  }
}

TEST(BridgeMessage, RefusalsByTable) {
  struct Row {
    std::string text;
    bool wrong_key;
    bool answerable;  // names a page and a call id
  };
  std::string deep = envelope().dump();
  // Adds a field of 100 nested arrays before the closing brace, above MAX_BRIDGE_JSON_DEPTH of 64;
  // the refusal comes before parsing, so even the valid page and id are not recovered.
  deep.insert(deep.size() - 1, ",\"x\":" + std::string(100, '[') + std::string(100, ']'));
  // wrong_key holds only for a wrong, missing or non-string key. A row is answerable only when
  // key, id and page all passed, so faults in kind, cmd, args or bytes can still be answered. An
  // id above 2^53, a negative id, a fractional id or a string id is refused without an id.
  const Row rows[] = {
      {with("key", "HelloWorldHelloWorlD"), true, false},
      {with("key", REMOVED), true, false},
      {with("key", 5), true, false},
      {"{", false, false},
      {"", false, false},
      {"null", false, false},
      {"[1,2]", false, false},
      {"\"not json inside\"", false, false},
      {with("id", REMOVED), false, false},
      {with("id", -1), false, false},
      {with("id", 1.5), false, false},
      {with("id", "7"), false, false},
      {with("id", 9007199254740993ull), false, false},
      {with("page", REMOVED), false, false},
      {with("kind", "eval"), false, true},
      {with("kind", REMOVED), false, true},
      {with("cmd", REMOVED), false, true},
      {with("cmd", 3), false, true},
      {with("args", json::array({1})), false, true},
      {with("args", "text"), false, true},
      {with("bytes", json::array({256})), false, true},
      {with("bytes", json::array({-1})), false, true},
      {with("bytes", "AQI="), false, true},
      {deep, false, false},
  };
  for (const Row& row : rows) {
    const auto parsed = parse_bridge_message(row.text, KEY);
    ASSERT_FALSE(parsed.ok()) << row.text.substr(0, 120);
    const BridgeRefusal& refusal = parsed.error();
    EXPECT_EQ(refusal.wrong_key, row.wrong_key) << row.text.substr(0, 120);
    EXPECT_EQ(refusal.id.has_value() && refusal.page.has_value(), row.answerable)
        << row.text.substr(0, 120);
    // Every refusal carries a reason, whether answered or not.
    EXPECT_FALSE(refusal.text.empty());
  }
}

TEST(BridgeMessage, BracketsInsideStringsDoNotCountAsNesting) {
  json message = envelope();
  // A thousand '[' inside a string must not count toward the depth limit, so the pre-parse depth
  // scan has to skip string contents.
  message["args"]["key"] = std::string(1000, '[');
  EXPECT_TRUE(parse_bridge_message(message.dump(), KEY).ok());
}

TEST(BridgeMessage, OversizedMessagesAreRefusedUnparsed) {
  // One byte over the limit; the specific refusal text proves the size check ran first, since
  // spaces alone would otherwise fail as invalid JSON.
  const std::string huge(MAX_BRIDGE_MESSAGE_BYTES + 1, ' ');
  const auto parsed = parse_bridge_message(huge, KEY);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().text, "bridge message too large");
}

// The argument a settle script hands to the fixed function, parsed back.
json script_argument(const std::string& script, const std::string& function) {
  // The script must be exactly prefix, JSON and ");", so cutting both ends leaves only the
  // argument; the EXPECTs catch any extra text.
  const std::string prefix = "globalThis.__NUVRA_INTERNALS__." + function + "(";
  EXPECT_EQ(script.rfind(prefix, 0), 0u) << script;
  EXPECT_EQ(script.substr(script.size() - 2), ");");
  return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
}

TEST(SettleScript, PageDataOnlyEverTravelsAsAsciiJson) {
  // Quotes, a closing script tag, U+2028 and an invalid 0xff byte try to escape the string; the
  // loop then requires every byte to be ASCII and no byte to be a line ending.
  const std::string hostile = "\"); alert(1); (\"</script>\u2028\xff";
  const std::string script = settle_script(hostile, 9, false, json(hostile));
  for (const char c : script) {
    EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80 && c != '\n' && c != '\r') << script;
  }
  const json answer = script_argument(script, "settle");
  EXPECT_EQ(answer["id"], 9);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["page"], answer["value"]);
  // Only the first 16 characters are compared, because the invalid byte at the end is replaced.
  EXPECT_EQ(answer["page"].get<std::string>().substr(0, 16), "\"); alert(1); (\"");

  const json delivered = script_argument(channel_script(3, json{{"n", 1}}), "deliver");
  EXPECT_EQ(delivered, (json{{"channel", 3}, {"message", {{"n", 1}}}}));
}

TEST(SettleScript, AnAnswerKeepsTheKeyOrderTheBodyWrote) {
  // An ordered_json keeps insertion order, so the script must show status, headers, body as
  // written, not sorted.
  nlohmann::ordered_json response;
  response["status"] = 200;
  response["headers"] = nlohmann::ordered_json::array();
  response["body"] = "ok";
  const std::string script = settle_script("nuvra://app/", 1, true, response);
  EXPECT_NE(script.find(R"("value":{"status":200,"headers":[],"body":"ok"})"), std::string::npos)
      << script;
}

TEST(Wipe, EveryTextInsideAValueIsZeroedInPlace) {
  json value = {{"key", "nuvra.device.token"},
                {"list", {"a secret that is long enough to live on the heap", 7}},
                {"bytes", json::binary({1, 2, 3})}};
  // Keep the heap buffer address and length of a long string, so the old memory can be read after
  // the wipe.
  std::string& deep = value["list"][0].get_ref<std::string&>();
  const char* bytes = deep.data();
  const std::size_t size = deep.size();
  wipe_strings(value);
  EXPECT_EQ(value["key"], "");
  EXPECT_EQ(value["list"][0], "");
  EXPECT_EQ(value["list"][1], 7);
  EXPECT_TRUE(value["bytes"].get_binary().empty());
  // An overwrite followed by clear keeps the same buffer, now holding zeros; reassigning the
  // string could move or free it instead.
  ASSERT_EQ(deep.data(), bytes) << "the buffer was replaced instead of overwritten";
  EXPECT_EQ(std::string(bytes, size), std::string(size, '\0'));
}

}  // namespace
}  // namespace nuvra::webview
