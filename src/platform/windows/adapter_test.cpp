// The Wintun adapter against the fake wintun.dll (testing/fake_wintun.cpp) that the build
// puts beside this test: loading, creation, the session's rings, the read-wait with the
// shutdown event, and who keeps whom alive.
#include "platform/adapter.h"

#include <gtest/gtest.h>
#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>

#include <filesystem>
#include <thread>

#include "platform/windows/system_tool.h"

namespace nuvra::platform {
namespace {

using namespace std::chrono_literals;

struct FakeCounters {
  int adapters_open;
  int sessions_open;
  int loggers_set;
  int packets_held;
  DWORD session_capacity;
};

// The test's window onto the fake: the same module instance the loader loaded.
class Fake {
 public:
  explicit Fake(HMODULE module) : module_(module) {}
  void inject(std::vector<std::uint8_t> packet) {
    call<void (*)(const BYTE*, DWORD)>("FakeWintunInjectPacket")(packet.data(),
                                                                 static_cast<DWORD>(packet.size()));
  }
  std::vector<std::uint8_t> take_sent() {
    std::vector<std::uint8_t> packet(65536);
    const DWORD size =
        call<DWORD (*)(BYTE*, DWORD)>("FakeWintunTakeSentPacket")(packet.data(), 65536);
    packet.resize(size);
    return packet;
  }
  void fail_next_creates(int count) { call<void (*)(int)>("FakeWintunFailNextCreates")(count); }
  FakeCounters counters() {
    FakeCounters c{};
    call<void (*)(FakeCounters*)>("FakeWintunGetCounters")(&c);
    return c;
  }
  std::pair<std::wstring, GUID> last_create(std::wstring* type) {
    wchar_t name[128] = {};
    wchar_t tunnel_type[128] = {};
    GUID guid{};
    call<void (*)(wchar_t*, wchar_t*, DWORD, GUID*)>("FakeWintunLastCreate")(name, tunnel_type, 128,
                                                                             &guid);
    *type = tunnel_type;
    return {name, guid};
  }

 private:
  template <typename Function>
  Function call(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_;
};

// Wine names its interfaces after the host's, so the fake "creates" an adapter under the
// alias of the loopback interface, which the system can then look up.
constexpr std::string_view ALIAS = "lo";

std::uint32_t index_of_alias(const wchar_t* alias) {
  NET_LUID luid{};
  NET_IFINDEX index = 0;
  if (ConvertInterfaceAliasToLuid(alias, &luid) != 0) return 0;
  if (ConvertInterfaceLuidToIndex(&luid, &index) != 0) return 0;
  return index;
}

const AdapterGuid GUID_A{0x12345678, 0x9abc, 0x8def, {0x80, 1, 2, 3, 4, 5, 6, 7}};

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = load_adapter_driver();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    driver_ = std::move(*loaded);
    HMODULE module = GetModuleHandleW(L"wintun.dll");
    ASSERT_NE(module, nullptr);
    fake_ = std::make_unique<Fake>(module);
  }

  std::shared_ptr<Adapter> create() {
    auto adapter = driver_->create_adapter(ALIAS, "WireGuard", GUID_A);
    EXPECT_TRUE(adapter.ok()) << adapter.error();
    return adapter.ok() ? *adapter : nullptr;
  }

  std::shared_ptr<AdapterDriver> driver_;
  std::unique_ptr<Fake> fake_;
};

TEST_F(AdapterTest, CreatesWithNameTypeAndGuidAndReadsTheInterfaceIndex) {
  auto adapter = create();
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->interface_index(), index_of_alias(L"lo"));
  EXPECT_NE(adapter->interface_index(), 0u);

  std::wstring type;
  const auto [name, guid] = fake_->last_create(&type);
  EXPECT_EQ(name, L"lo");
  EXPECT_EQ(type, L"WireGuard");
  EXPECT_EQ(guid.Data1, GUID_A.data1);
  EXPECT_EQ(guid.Data2, GUID_A.data2);
  EXPECT_EQ(guid.Data3, GUID_A.data3);
  EXPECT_EQ(std::vector<std::uint8_t>(guid.Data4, guid.Data4 + 8),
            std::vector<std::uint8_t>(GUID_A.data4.begin(), GUID_A.data4.end()));
  // The logger is set once per process, however many adapters follow.
  auto second = create();
  EXPECT_EQ(fake_->counters().loggers_set, 1);
  EXPECT_EQ(fake_->counters().adapters_open, 2);
  adapter.reset();
  second.reset();
  EXPECT_EQ(fake_->counters().adapters_open, 0) << "dropping an adapter closes it";
}

TEST_F(AdapterTest, FailuresGiveTheirTextsAndLeaveNoAdapter) {
  fake_->fail_next_creates(1);
  auto refused = driver_->create_adapter(ALIAS, "WireGuard", GUID_A);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Failed to create adapter");

  // Created, but no interface answers to the alias: the system's text, and the adapter goes.
  auto unknown = driver_->create_adapter("nuvra-no-such-interface", "WireGuard", GUID_A);
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find(" (os error "), std::string::npos) << unknown.error();
  EXPECT_EQ(fake_->counters().adapters_open, 0);
}

TEST_F(AdapterTest, ReceiveWaitsForThePacketAndGivesItBack) {
  auto adapter = create();
  auto session = adapter->start_session(0x4000000);
  ASSERT_TRUE(session.ok()) << session.error();
  EXPECT_EQ(fake_->counters().session_capacity, 0x4000000u);

  std::thread system([&] {
    std::this_thread::sleep_for(100ms);
    fake_->inject({0x45, 1, 2, 3});
  });
  auto packet = (*session)->receive_packet();
  system.join();
  ASSERT_TRUE(packet.ok()) << packet.error();
  EXPECT_EQ(std::vector<std::uint8_t>(packet->begin(), packet->end()),
            (std::vector<std::uint8_t>{0x45, 1, 2, 3}));
  EXPECT_EQ(fake_->counters().packets_held, 1);
  (*session)->release_packet(*packet);
  EXPECT_EQ(fake_->counters().packets_held, 0);
}

TEST_F(AdapterTest, ShutdownEventWakesTheWaitOnceAndResets) {
  auto adapter = create();
  auto session = adapter->start_session(0x20000);
  ASSERT_TRUE(session.ok()) << session.error();

  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE((*session)->signal_shutdown().ok());
  });
  const auto start = std::chrono::steady_clock::now();
  auto woken = (*session)->receive_packet();
  stopper.join();
  ASSERT_FALSE(woken.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);

  // Auto-reset: the next receive waits for a packet instead of failing at once.
  fake_->inject({0x45, 9});
  auto packet = (*session)->receive_packet();
  ASSERT_TRUE(packet.ok()) << packet.error();
  (*session)->release_packet(*packet);

  // A signal that comes before the wait still ends it.
  ASSERT_TRUE((*session)->signal_shutdown().ok());
  EXPECT_FALSE((*session)->receive_packet().ok());
}

TEST_F(AdapterTest, SendRingFillsAndDrains) {
  auto adapter = create();
  auto session = adapter->start_session(100);
  ASSERT_TRUE(session.ok()) << session.error();

  auto room = (*session)->allocate_send_packet(60);
  ASSERT_TRUE(room.has_value());
  std::fill(room->begin(), room->end(), 0x45);
  (*session)->send_packet(*room);
  EXPECT_FALSE((*session)->allocate_send_packet(60).has_value()) << "a full ring has no room";

  EXPECT_EQ(fake_->take_sent(), std::vector<std::uint8_t>(60, 0x45));
  auto again = (*session)->allocate_send_packet(60);
  ASSERT_TRUE(again.has_value());
  (*session)->send_packet(*again);
}

TEST_F(AdapterTest, SessionKeepsAdapterAndDriverAlive) {
  auto adapter = create();
  auto session = adapter->start_session(0x20000);
  ASSERT_TRUE(session.ok()) << session.error();
  adapter.reset();
  driver_.reset();
  EXPECT_EQ(fake_->counters().adapters_open, 1);
  fake_->inject({0x45});
  auto packet = (*session)->receive_packet();
  ASSERT_TRUE(packet.ok()) << packet.error();
  (*session)->release_packet(*packet);

  const FakeCounters before = fake_->counters();
  EXPECT_EQ(before.sessions_open, 1);
  session->reset();
  // The last holder let go: session ended, adapter closed, DLL unloaded.
  EXPECT_EQ(GetModuleHandleW(L"wintun.dll"), nullptr);
}

// The loader in a program of its own, copied into scratch folders with other DLLs.
class AdapterLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH];
    build_ = std::filesystem::path(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)))
                 .parent_path();
    scratch_ = std::filesystem::temp_directory_path() /
               ("nuvra-adapter-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(scratch_ / "program");
    std::filesystem::create_directories(scratch_ / "working");
    std::filesystem::copy_file(build_ / "nuvra_dll_probe.exe",
                               scratch_ / "program" / "nuvra_dll_probe.exe");
  }
  void TearDown() override { std::filesystem::remove_all(scratch_); }

  std::string probe(const std::vector<std::string>& args = {}) {
    auto result = windows::system_tool_runner().run(
        (scratch_ / "program" / "nuvra_dll_probe.exe").string(), args);
    return result.ok() ? result->output : "cannot start: " + result.error();
  }

  std::filesystem::path build_;
  std::filesystem::path scratch_;
};

TEST_F(AdapterLoadTest, MissingPartialAndPlantedDlls) {
  EXPECT_EQ(probe(), "LoadLibraryExW failed");

  // A wintun.dll in the working directory is never the one loaded.
  std::filesystem::copy_file(build_ / "wintun.dll", scratch_ / "working" / "wintun.dll");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch_ / "working");
  const std::string planted = probe();
  std::filesystem::current_path(previous);
  EXPECT_EQ(planted, "LoadLibraryExW failed");

  std::filesystem::copy_file(build_ / "wintun_incomplete.dll", scratch_ / "program" / "wintun.dll");
  EXPECT_EQ(probe(), "GetProcAddress failed");

  std::filesystem::copy_file(build_ / "wintun.dll", scratch_ / "program" / "wintun.dll",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(probe(), "loaded");
}

// The helper restricts loading by bare name to the system directory; wintun.dll is still
// loaded, by its full path.
TEST_F(AdapterLoadTest, RestrictedSearchStillLoadsByFullPath) {
  std::filesystem::copy_file(build_ / "wintun.dll", scratch_ / "program" / "wintun.dll");
  EXPECT_EQ(probe(), "loaded");
  EXPECT_EQ(probe({"restricted"}), "not found\r\nloaded");  // a text-mode stdout
}

}  // namespace
}  // namespace nuvra::platform
