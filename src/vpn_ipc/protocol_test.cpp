/*
 * Tests how the helper protocol encodes requests and answers request lines, using a replacement of
 * the global operator new and delete that can scan freed blocks for one key line. RecordingTunnel
 * implements TunnelControl. Its public fields set what the queries report, and each up, down or
 * unpin call is logged as text, so a test can compare the exact side effects. The secret-line test
 * switches the freed-memory watch on only around the code it checks and reads the count
 * afterwards. The other tests run with the watch off, so their frees are never scanned.
 */
#include "vpn_ipc/protocol.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

// Every block this test executable frees with operator delete passes the watch below,
// which, while it is on, counts the blocks that still hold the watched text.
namespace freed_watch {

// The whole line is watched, so a freed block counts only when it still holds all of it in one
// piece.
constexpr std::string_view TEXT = "PrivateKey = oK92YM5Lt1yT38dXo0qJv2iesc+9c52cg0xHToCBpDB=";
std::atomic<bool> on{false};
std::atomic<int> holding{0};

// Searches the block's whole byte range; once the text's bytes in a block are overwritten, that
// block no longer matches.
void look(void* block, std::size_t size) {
  if (block == nullptr || !on.load()) return;
  if (std::string_view(static_cast<const char*>(block), size).find(TEXT) !=
      std::string_view::npos) {
    ++holding;
  }
}

}  // namespace freed_watch

// Because this allocates with malloc, both deletes below can hand every block to free; a zero-size
// request still gets its own block.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  // The unsized form does not know the requested size, so it scans all that malloc_usable_size
  // reports, which may exceed the request.
  freed_watch::look(block, block != nullptr ? malloc_usable_size(block) : 0);
  std::free(block);
}
// The caller supplies the size here, so only that range is scanned.
void operator delete(void* block, std::size_t size) noexcept {
  freed_watch::look(block, size);
  std::free(block);
}

namespace nuvra::vpn_ipc {
namespace {

// Records what the request loop asked of the tunnel.
class RecordingTunnel final : public TunnelControl {
 public:
  // The defaults let "up" pass the elevation check and report no interface and a handshake age of
  // -1.
  bool is_elevated = true;
  bool is_present = false;
  std::int64_t age = -1;
  // When set, up still records its call and then fails with this message.
  std::optional<std::string> up_error;
  // Only the calls that act on the tunnel are logged here; elevated, present and handshake_age are
  // not.
  std::vector<std::string> calls;

  bool elevated() override { return is_elevated; }
  Status up(std::string_view config, std::string_view name) override {
    calls.push_back("up " + std::string(name) + " [" + std::string(config) + "]");
    if (up_error) return Error{*up_error};
    return Ok{};
  }
  void down() override { calls.push_back("down"); }
  void unpin(std::string_view ip) override { calls.push_back("unpin " + std::string(ip)); }
  bool present() override { return is_present; }
  std::int64_t handshake_age() override { return age; }
};

// Takes the line by value so the table rows can pass C strings.
std::optional<std::string> answer(std::string line, RecordingTunnel& tunnel) {
  return answer_request(line, tunnel);
}

// Views the secret's bytes in place, so comparing them makes no further heap copy of the line.
std::string_view text(const platform::SecretBytes& line) {
  return {reinterpret_cast<const char*>(line.bytes().data()), line.size()};
}

// The expected lines show sorted keys, no spaces and a trailing newline. Quotes, CR and LF are
// escaped, while the UTF-8 bytes of the name pass through unescaped.
TEST(HelperProtocol, RequestsAreCompactWithSortedKeys) {
  EXPECT_EQ(text(secret_line(status_request())), "{\"cmd\":\"status\"}\n");
  EXPECT_EQ(text(secret_line(handshake_request())), "{\"cmd\":\"handshake\"}\n");
  EXPECT_EQ(text(secret_line(down_request())), "{\"cmd\":\"down\"}\n");
  EXPECT_EQ(text(secret_line(unpin_request("10.0.0.1"))),
            "{\"cmd\":\"unpin\",\"ip\":\"10.0.0.1\"}\n");
  EXPECT_EQ(text(secret_line(up_request("[Interface]\r\nA = \"b\"\n", "VPN \xc3\xa9"))),
            "{\"cmd\":\"up\",\"config\":\"[Interface]\\r\\nA = \\\"b\\\"\\n\","
            "\"name\":\"VPN \xc3\xa9\"}\n");
}

// An "up" request's line leaves no copy of the private key in freed memory: not while it
// grows, not when it goes. The text around the key makes the line grow several times.
TEST(HelperProtocol, ASecretLineLeavesNoCopyBehind) {
  const std::string filler(3000, 'x');
  const std::string key_line(freed_watch::TEXT);
  const HelperRequest request = up_request("[Interface]\n" + key_line + "\n# " + filler, "casa");
  const std::string expected = "{\"cmd\":\"up\",\"config\":\"[Interface]\\n" + key_line + "\\n# " +
                               filler + "\",\"name\":\"casa\"}\n";

  freed_watch::holding = 0;
  freed_watch::on = true;
  // The watch sees an unwiped copy that goes.
  { const std::string copy(expected); }
  // exchange reads the control count and resets it in one step, so the final check counts only the
  // frees of building and destroying the secret line.
  const int seen_unwiped = freed_watch::holding.exchange(0);
  bool same = false;
  {
    const platform::SecretBytes line = secret_line(request);
    // The comparison happens inside the scope so that the line is destroyed, and its buffer freed,
    // while the watch is still on.
    same = text(line) == expected;
  }
  freed_watch::on = false;

  // A count of 1 shows that the watch detects a freed copy, which gives the 0 expected for the
  // secret line its meaning.
  EXPECT_EQ(seen_unwiped, 1);
  EXPECT_TRUE(same);
  EXPECT_EQ(freed_watch::holding.load(), 0);
}

TEST(HelperProtocol, AnswersEachCommand) {
  // An empty call means the row expects no tunnel call at all.
  const struct {
    const char* line;
    bool present;
    std::int64_t age;
    const char* reply;
    const char* call;
  } rows[] = {
      {R"({"cmd":"status"})", false, -1, R"({"ok":true,"status":"down"})", ""},
      {R"({"cmd":"status"})", true, -1, R"({"ok":true,"status":"up"})", ""},
      {R"( {"cmd" : "status"} )", true, -1, R"({"ok":true,"status":"up"})", ""},
      {R"({"cmd":"handshake"})", false, -1, R"({"age":-1,"ok":true})", ""},
      {R"({"cmd":"handshake"})", true, 12, R"({"age":12,"ok":true})", ""},
      {R"({"cmd":"down"})", false, -1, R"({"ok":true})", "down"},
      {R"({"cmd":"unpin","ip":"198.18.0.2"})", false, -1, R"({"ok":true})", "unpin 198.18.0.2"},
      {R"({"cmd":"unpin","ip":"198.18.0.02"})", false, -1, R"({"error":"IP inválido","ok":false})",
       ""},
      {R"({"cmd":"unpin","ip":" 198.18.0.2"})", false, -1, R"({"error":"IP inválido","ok":false})",
       ""},
      {R"({"cmd":"unpin","ip":"::1"})", false, -1, R"({"error":"IP inválido","ok":false})", ""},
      {R"({"cmd":"unpin","ip":7})", false, -1, R"({"error":"IP inválido","ok":false})", ""},
      {R"({"cmd":"unpin"})", false, -1, R"({"error":"IP inválido","ok":false})", ""},
      {R"({"cmd":"reboot"})", false, -1, R"({"error":"comando desconhecido","ok":false})", ""},
      {R"({"cmd":"STATUS"})", false, -1, R"({"error":"comando desconhecido","ok":false})", ""},
      {R"({"cmd":5})", false, -1, R"({"error":"comando desconhecido","ok":false})", ""},
      {R"({})", false, -1, R"({"error":"comando desconhecido","ok":false})", ""},
      {R"(["status"])", false, -1, R"({"error":"comando desconhecido","ok":false})", ""},
      {R"("status")", false, -1, R"({"error":"comando desconhecido","ok":false})", ""},
      {R"(null)", false, -1, R"({"error":"comando desconhecido","ok":false})", ""},
      {R"({"cmd":"up","config":"C","name":"casa"})", false, -1, R"({"ok":true})", "up casa [C]"},
      {R"({"cmd":"up","config":"C"})", false, -1, R"({"ok":true})", "up NUVRA [C]"},
      {R"({"cmd":"up","config":"C","name":3})", false, -1, R"({"ok":true})", "up NUVRA [C]"},
      {R"({"cmd":"up","name":"casa"})", false, -1, R"({"ok":true})", "up casa []"},
  };
  // Each row gets a fresh tunnel, so one row's calls never appear in the next row's log.
  for (const auto& row : rows) {
    RecordingTunnel tunnel;
    tunnel.is_present = row.present;
    tunnel.age = row.age;
    EXPECT_EQ(answer(row.line, tunnel), std::optional<std::string>(row.reply)) << row.line;
    const std::vector<std::string> expected =
        *row.call ? std::vector<std::string>{row.call} : std::vector<std::string>{};
    EXPECT_EQ(tunnel.calls, expected) << row.line;
  }
}

// Empty, truncated and trailing-garbage lines, as well as invalid UTF-8, get no reply at all
// rather than an error reply, and the tunnel is never called.
TEST(HelperProtocol, LinesThatAreNotJsonGetNoReply) {
  for (const char* line : {"", "status", "{\"cmd\":\"status\"", "{\"cmd\":\"status\"}x", "\xff\xfe",
                           "{\"cmd\":\"\xc3\"}"}) {
    RecordingTunnel tunnel;
    EXPECT_EQ(answer(line, tunnel), std::nullopt) << line;
    EXPECT_TRUE(tunnel.calls.empty());
  }
}

TEST(HelperProtocol, UpNeedsElevationAndPassesTheTunnelsError) {
  RecordingTunnel tunnel;
  tunnel.is_elevated = false;
  // The elevation check comes before up, so a refused request leaves the call log empty.
  EXPECT_EQ(answer(R"({"cmd":"up","config":"C"})", tunnel),
            R"({"error":"sem permissão de administrador","ok":false})");
  EXPECT_TRUE(tunnel.calls.empty());

  tunnel.is_elevated = true;
  tunnel.up_error = "Interface.PrivateKey ausente";
  EXPECT_EQ(answer(R"({"cmd":"up","config":""})", tunnel),
            R"({"error":"Interface.PrivateKey ausente","ok":false})");
  // Whatever the tunnel says, even bytes that are not UTF-8, the reply stays one JSON line.
  tunnel.up_error = "netsh 1: \xff";
  // The 0xFF byte comes back as EF BF BD, the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(answer(R"({"cmd":"up","config":""})", tunnel),
            "{\"error\":\"netsh 1: \xef\xbf\xbd\",\"ok\":false}");
}

}  // namespace
}  // namespace nuvra::vpn_ipc
