/*
 * Tests the VPN commands against played helpers that answer each request from a script, a helper
 * that never answers, or no helper at all, with a fake credential store holding the device key.
 * Key insertion is checked on configuration text alone. The command tests check each answer, the
 * tunnel_up flag, and the exact requests the helper received. TearDown is also called between
 * rows, so each row starts with a freshly linked helper.
 */
#include "main/vpn_commands.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

#include "main/vpn_key_vault.h"
#include "secure/fake_credential_store.h"
#include "vpn_ipc/played_helper.h"

namespace nuvra::main {
namespace {

// Any 44-character Base64 text serves here, because insert_device_key splices it in without
// checking it.
const std::string KEY = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

TEST(InsertDeviceKey, PutsTheKeyRightAfterTheFirstInterfaceHeader) {
  const struct {
    const char* name;
    std::string config;
    std::string sent;
  } rows[] = {
      {"crlf and an own key", "[Interface]\r\nPrivateKey = mine\r\nAddress = 10.0.0.2/32\r\n",
       "[Interface]\nPrivateKey = " + KEY + "\nAddress = 10.0.0.2/32\n"},
      {"lower-case header", "[interface]\nAddress = 10.0.0.2/32",
       "[interface]\nPrivateKey = " + KEY + "\nAddress = 10.0.0.2/32\n"},
      {"upper case, blanks and a comment", "  [INTERFACE]  # device\nDNS = 1.1.1.1\n",
       "  [INTERFACE]  # device\nPrivateKey = " + KEY + "\nDNS = 1.1.1.1\n"},
      {"key lines in any spelling are dropped from interface sections only",
       "# top\n[Interface]\nprivatekey=a\n  PRIVATEKEY \t =  b # old\nPrivateKeyFile = c\n"
       "[Peer]\nPrivateKey = peer-side\n[Interface]\nPrivateKey = d\nMTU = 1280\n",
       "# top\n[Interface]\nPrivateKey = " + KEY +
           "\nPrivateKeyFile = c\n[Peer]\nPrivateKey = peer-side\n[Interface]\nMTU = 1280\n"},
      {"commented key line stays", "[Interface]\n# PrivateKey = x\n",
       "[Interface]\nPrivateKey = " + KEY + "\n# PrivateKey = x\n"},
      {"a lone carriage return inside a line stays", "[Interface]\nA = 1\rB\n\n",
       "[Interface]\nPrivateKey = " + KEY + "\nA = 1\rB\n\n"},
      {"header with a blank inside is not one", "[ Interface]\n[Interface]\n",
       "[ Interface]\n[Interface]\nPrivateKey = " + KEY + "\n"},
  };
  // The rows cover CRLF input becoming LF, and header spellings in any case with blanks and a
  // trailing comment. Private-key entries are dropped in every interface section but kept in peer
  // sections and under other names. The key is added only after the first header, a missing final
  // newline is supplied, and a header with a blank inside does not count.
  for (const auto& row : rows) {
    auto sent = insert_device_key(row.config, KEY);
    ASSERT_TRUE(sent) << row.name;
    EXPECT_EQ(*sent, row.sent) << row.name;
  }
}

TEST(InsertDeviceKey, WithoutAnInterfaceHeaderFails) {
  // None of these configurations has a line the reader takes as an interface header: a bare name,
  // a longer name, a commented header, or text after the bracket.
  for (const char* config : {"", "[Peer]\nPublicKey = x\n", "[Interfaces]\n", "Interface\n",
                             "#[Interface]\n", "[Interface] x\n"}) {
    auto sent = insert_device_key(config, KEY);
    ASSERT_FALSE(sent) << config;
    EXPECT_EQ(sent.error(), "Interface ausente no .conf da VPN");
  }
}

class VpnCommandsTest : public ::testing::Test {
 protected:
  // Resets the client before joining the played helpers; it is also called inside loops so each
  // row relinks from scratch.
  void TearDown() override {
    client_.reset();
    played_.join();
  }

  VpnCommandContext context() { return VpnCommandContext{*client_, store_, flag_}; }

  // Links a helper that answers every request with `script`.
  void link(testing::Script script) { link_to(played_.serving(std::move(script))); }
  // Links a helper that takes every request and never answers, under a reply wait of 1 ms.
  void link_silent() {
    // The silent helper completes the handshake by sending the token, then records each request
    // without replying, so every exchange ends at the 1 ms reply wait.
    const auto silent = [this](std::uint16_t port, const std::string& token) {
      testing::HelperEnd end = testing::HelperEnd::connect(port);
      end.send(token + "\n");
      while (auto request = end.next()) played_.record(*request);
    };
    link_to(played_.launcher(silent), {.reply = std::chrono::milliseconds(1)});
  }
  void link_to(vpn_ipc::HelperLauncher launcher, vpn_ipc::HelperWaits waits = {}) {
    client_.emplace(std::move(launcher), waits);
    auto prepared = client_->prepare();
    // A link counts only when prepare succeeds and reports it is linked.
    ASSERT_TRUE(prepared && *prepared);
  }
  void unlinked() { client_.emplace(played_.launcher(nullptr, true)); }

  testing::PlayedHelpers played_;
  testing::FakeCredentialStore store_;
  // Starts true so each test can see a command clear it.
  std::atomic<bool> flag_{true};
  std::optional<vpn_ipc::HelperClient> client_;
};

TEST_F(VpnCommandsTest, WithoutAHelperEveryCommandGivesItsNeutralAnswer) {
  unlinked();
  EXPECT_EQ(vpn_status(context()), "down");
  EXPECT_FALSE(flag_.load());
  flag_ = true;
  EXPECT_FALSE(vpn_consented(context()));
  EXPECT_EQ(vpn_handshake_age(context()), -1);
  vpn_unpin_endpoint(context(), IpAddress::v4(10, 0, 0, 1));
  vpn_down(context());
  EXPECT_FALSE(flag_.load());
  flag_ = true;
  // Without a helper, vpn_up fails with the link's own text and still clears the flag, and no
  // helper is ever launched.
  const Status up = vpn_up(context(), VpnUpArgs{"[Interface]\n", "casa", false});
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error(), "VPN não preparada");
  EXPECT_FALSE(flag_.load());
  EXPECT_EQ(played_.launches.load(), 0);
}

TEST_F(VpnCommandsTest, StatusFollowsTheHelpersWord) {
  const struct {
    const char* reply;
    const char* status;
    bool flag_after;
  } rows[] = {
      {R"({"ok":true,"status":"up"})", "up", true},
      {R"({"ok":true,"status":"down"})", "down", false},
      {R"({"ok":true,"status":"starting"})", "starting", false},
      {R"({"ok":true,"status":5})", "down", false},
      {R"({"ok":true})", "down", false},
      {R"([1])", "down", false},
  };
  // The flag is set true before each row and survives only an "up" status; every row counts as
  // consented because any reply does, whatever its content.
  for (const auto& row : rows) {
    link(testing::always(std::string(row.reply) + "\n"));
    flag_ = true;
    EXPECT_EQ(vpn_status(context()), row.status) << row.reply;
    EXPECT_EQ(flag_.load(), row.flag_after) << row.reply;
    EXPECT_TRUE(vpn_consented(context()));
    TearDown();
  }
}

TEST_F(VpnCommandsTest, HandshakeAgeIsASigned64BitIntegerOrMinusOne) {
  const struct {
    const char* reply;
    std::int64_t age;
  } rows[] = {
      {R"({"age":12,"ok":true})", 12},
      {R"({"age":-1,"ok":true})", -1},
      {R"({"age":9223372036854775807,"ok":true})", INT64_MAX},
      {R"({"age":9223372036854775808,"ok":true})", -1},
      {R"({"age":1.5,"ok":true})", -1},
      {R"({"age":"3","ok":true})", -1},
      {R"({"ok":true})", -1},
  };
  // INT64_MAX is the largest age kept. One more parses as an unsigned value beyond int64 and gives
  // -1, as do a fraction, a string or a missing age, while -1 itself passes through as a signed
  // value.
  for (const auto& row : rows) {
    link(testing::always(std::string(row.reply) + "\n"));
    EXPECT_EQ(vpn_handshake_age(context()), row.age) << row.reply;
    TearDown();
  }
}

TEST_F(VpnCommandsTest, UpSetsTheFlagFromTheReplyAndPassesItsError) {
  const struct {
    const char* reply;
    bool ok;
    const char* error;
  } rows[] = {
      {R"({"ok":true})", true, ""},
      {R"({"error":"udp bind: x","ok":false})", false, "udp bind: x"},
      {R"({"error":"","ok":false})", false, ""},
      {R"({"ok":false})", false, "falha ao subir a VPN"},
      {R"({"ok":"true"})", false, "falha ao subir a VPN"},
      {R"({"error":"sem ok"})", false, "sem ok"},
      {R"({"error":7,"ok":false})", false, "falha ao subir a VPN"},
  };
  for (const auto& row : rows) {
    link(testing::always(std::string(row.reply) + "\n"));
    // The flag starts opposite to the expected result, so each row proves that vpn_up writes it.
    flag_ = !row.ok;
    const Status up = vpn_up(context(), VpnUpArgs{"[Interface]\n", "casa", false});
    EXPECT_EQ(up.ok(), row.ok) << row.reply;
    if (!up) {
      EXPECT_EQ(up.error(), row.error) << row.reply;
    }
    EXPECT_EQ(flag_.load(), row.ok) << row.reply;
    // An unmanaged up sends the configuration and name unchanged, in this key order.
    EXPECT_EQ(played_.requests().back(), R"({"cmd":"up","config":"[Interface]\n","name":"casa"})");
    TearDown();
  }
}

TEST_F(VpnCommandsTest, ManagedUpInsertsTheVaultsKeyWhosePublicHalfIsRegistered) {
  link(testing::always("{\"ok\":true}\n"));
  // The first call creates and stores the key and the second loads it, so both must give the same
  // public key.
  auto public_key = vpn_wg_public_key(context());
  ASSERT_TRUE(public_key) << public_key.error();
  EXPECT_EQ(vpn_wg_public_key(context()).value(), *public_key);

  ASSERT_TRUE(vpn_up(context(), VpnUpArgs{"[Interface]\r\nPrivateKey = old\r\n", "", true}));
  const auto request = nlohmann::json::parse(played_.requests().back());
  const std::string config = request["config"];
  ASSERT_TRUE(config.starts_with("[Interface]\nPrivateKey = ")) << config;
  // 25 characters of header and "PrivateKey = " come before the key, and 32 key bytes make 44
  // Base64 characters.
  const std::string inserted = config.substr(25, 44);
  EXPECT_EQ(config, "[Interface]\nPrivateKey = " + inserted + "\n");

  auto key = load_or_create_vpn_key(store_);
  ASSERT_TRUE(key);
  EXPECT_EQ(inserted, key_base64(key->bytes()));
  std::array<std::uint8_t, 32> expected_public{};
  // The public key must equal libsodium's X25519 base-point multiple of the stored secret.
  ASSERT_EQ(crypto_scalarmult_base(expected_public.data(), key->data()), 0);
  EXPECT_EQ(*public_key, key_base64(expected_public));
}

TEST_F(VpnCommandsTest, ManagedUpWithoutInterfaceSendsNothingAndKeepsTheFlag) {
  link(testing::always("{\"ok\":true}\n"));
  // The failing insert returns before the flag is touched, whichever value the flag held.
  for (bool flag : {true, false}) {
    flag_ = flag;
    const Status up = vpn_up(context(), VpnUpArgs{"[Peer]\n", "casa", true});
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error(), "Interface ausente no .conf da VPN");
    EXPECT_EQ(flag_.load(), flag);
  }
  EXPECT_TRUE(played_.requests().empty());
}

TEST_F(VpnCommandsTest, DownAndUnpinSendTheirRequestsAndIgnoreTheReply) {
  link(testing::always("{\"error\":\"x\",\"ok\":false}\n"));
  vpn_unpin_endpoint(context(), IpAddress::v4(198, 18, 0, 2));
  vpn_down(context());
  EXPECT_FALSE(flag_.load());
  // Both requests go out in order even though every reply is an error.
  EXPECT_EQ(played_.requests(), (std::vector<std::string>{R"({"cmd":"unpin","ip":"198.18.0.2"})",
                                                          R"({"cmd":"down"})"}));
}

// A linked helper that fails the request: each command that never fails gives its neutral
// answer, having sent its request, and the link is emptied.
TEST_F(VpnCommandsTest, AFailedRequestGivesTheNeutralAnswerAndEmptiesTheLink) {
  // Three ways a linked helper can fail, each crossed with the three commands that never fail.
  const struct {
    const char* name;
    std::function<void()> link;
  } helpers[] = {
      {"closes", [this] { link([](const std::string&) { return std::nullopt; }); }},
      {"answers with no JSON", [this] { link(testing::always("status: up\n")); }},
      {"does not answer in time", [this] { link_silent(); }},
  };
  const struct {
    const char* name;
    std::function<void()> neutral;
    const char* request;
  } commands[] = {
      {"vpn_consented", [this] { EXPECT_FALSE(vpn_consented(context())); }, R"({"cmd":"status"})"},
      {"vpn_handshake_age", [this] { EXPECT_EQ(vpn_handshake_age(context()), -1); },
       R"({"cmd":"handshake"})"},
      {"vpn_status",
       [this] {
         EXPECT_EQ(vpn_status(context()), "down");
         EXPECT_FALSE(flag_.load());
       },
       R"({"cmd":"status"})"},
  };
  for (const auto& helper : helpers) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(helper.name) + ", " + command.name);
      helper.link();
      // Counting before and after checks that exactly one request, the command's own, was sent.
      const std::size_t sent_before = played_.requests().size();
      flag_ = true;
      command.neutral();
      EXPECT_FALSE(client_->linked());
      TearDown();  // the helper has taken the request in once it has ended
      const auto sent = played_.requests();
      ASSERT_EQ(sent.size(), sent_before + 1);
      EXPECT_EQ(sent.back(), command.request);
    }
  }
}

TEST_F(VpnCommandsTest, AHelperThatDiedReadsAsDown) {
  link([](const std::string&) { return std::nullopt; });
  // A helper that closes reads as down and empties the link, so the later handshake query gives -1
  // without a helper.
  EXPECT_EQ(vpn_status(context()), "down");
  EXPECT_FALSE(flag_.load());
  EXPECT_FALSE(client_->linked());
  EXPECT_EQ(vpn_handshake_age(context()), -1);
}

TEST_F(VpnCommandsTest, ACorruptKeyFailsBothKeyCommands) {
  link(testing::always("{\"ok\":true}\n"));
  // The blob is validly encoded text that does not decode as a key, so both commands give the
  // vault's corrupt-key text and nothing reaches the helper.
  store_.put_blob("nuvra.vpn.wg.one.nuvratv.desktop", {'x', 0});
  EXPECT_EQ(vpn_wg_public_key(context()).error(), "chave da VPN corrompida no cofre");
  EXPECT_EQ(vpn_up(context(), VpnUpArgs{"[Interface]\n", "", true}).error(),
            "chave da VPN corrompida no cofre");
  EXPECT_TRUE(played_.requests().empty());
}

}  // namespace
}  // namespace nuvra::main
