// The credential store against a real Secret Service.
//
// Tests that store passwords run only inside scripts/with-keyring.sh, which
// provides a private, disposable keyring on its own session bus and sets
// PELORIX_KEYRING_SANDBOX; elsewhere they are skipped, so that a plain ctest
// on a desktop never writes into the developer's own keyring. The tests for
// an unreachable store need no keyring and always run.
#include "app/credential_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace pelorix {
namespace {

bool sandboxKeyring() {
    return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr && std::getenv("PELORIX_KEYRING_SANDBOX") != nullptr;
}

#define REQUIRE_KEYRING()                                                                   \
    do {                                                                                    \
        if (!sandboxKeyring()) GTEST_SKIP() << "needs the keyring of scripts/with-keyring.sh"; \
    } while (0)

// Keys of one test never meet those of another test running at the same time.
ProfileKey uniqueKey(const std::string& tag) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ProfileKey{"MYSQL", std::string(info->name()) + "." + std::to_string(::getpid()) + "." + tag, "3306",
                      "dbfxtest", "dbfx"};
}

TEST(CredentialStore, StoreLookupOverwriteClear) {
    REQUIRE_KEYRING();
    const ProfileKey key = uniqueKey("roundtrip");
    std::string why;
    bool available = false;

    EXPECT_EQ(lookupPassword(key, &available), std::nullopt);
    EXPECT_TRUE(available) << "a store without the item still answers";

    ASSERT_EQ(storePassword(key, "first", &why), StoreResult::Ok) << why;
    EXPECT_EQ(lookupPassword(key, &available), std::optional<std::string>("first"));
    EXPECT_TRUE(available);

    ASSERT_EQ(storePassword(key, "second", &why), StoreResult::Ok) << why;
    EXPECT_EQ(lookupPassword(key), std::optional<std::string>("second"));

    EXPECT_EQ(clearPassword(key, &why), StoreResult::Ok) << why;
    EXPECT_EQ(lookupPassword(key, &available), std::nullopt);
    EXPECT_TRUE(available);
    EXPECT_EQ(clearPassword(key), StoreResult::Ok) << "clearing a missing item is no failure";
    EXPECT_TRUE(credentialStoreAvailable());
}

TEST(CredentialStore, DifferentKeysDoNotCollide) {
    REQUIRE_KEYRING();
    const ProfileKey base = uniqueKey("base");
    std::vector<ProfileKey> keys{base};
    auto variant = [&](auto change) {
        ProfileKey k = base;
        change(k);
        keys.push_back(k);
    };
    variant([](ProfileKey& k) { k.kind = "POSTGRESQL"; });
    variant([](ProfileKey& k) { k.host += "x"; });
    variant([](ProfileKey& k) { k.port = "3307"; });
    variant([](ProfileKey& k) { k.database = "other"; });
    variant([](ProfileKey& k) { k.user = "DBFX"; });  // case matters
    variant([](ProfileKey& k) { k.user = ""; });
    // Field boundaries: "dbfxtest"+"dbfx" against "dbfxtestd"+"bfx".
    variant([](ProfileKey& k) {
        k.database = "dbfxtestd";
        k.user = "bfx";
    });
    // Code page 1252 "é" (one byte) against the UTF-8 bytes of "é", which
    // read as 1252 are the two characters "Ã©".
    variant([](ProfileKey& k) { k.user = "jos\xE9"; });
    variant([](ProfileKey& k) { k.user = "jos\xC3\xA9"; });
    // The bytes that code page 1252 leaves undefined.
    variant([](ProfileKey& k) { k.user = "u\x81\x8D\x8F\x90\x9D"; });
    variant([](ProfileKey& k) { k.user = "u\x80"; });

    std::string why;
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(storePassword(keys[i], "pw" + std::to_string(i), &why), StoreResult::Ok) << i << ": " << why;
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(lookupPassword(keys[i]), std::optional<std::string>("pw" + std::to_string(i))) << i;

    ASSERT_EQ(clearPassword(keys[0]), StoreResult::Ok);
    EXPECT_EQ(lookupPassword(keys[0]), std::nullopt);
    for (size_t i = 1; i < keys.size(); ++i) {
        EXPECT_EQ(lookupPassword(keys[i]), std::optional<std::string>("pw" + std::to_string(i))) << i;
        EXPECT_EQ(clearPassword(keys[i]), StoreResult::Ok);
    }
}

TEST(CredentialStore, PasswordsKeepEveryByte) {
    REQUIRE_KEYRING();
    std::string allBytes;
    for (int b = 1; b < 256; ++b) allBytes += static_cast<char>(b);
    const std::pair<const char*, std::string> cases[] = {
        {"blanks", "  two  blanks  "},
        {"separators", "a;PWD=b;UID=c;"},
        {"quotes", "'\"\\`$(x)"},
        {"utf8", "s\xC3\xAAnha\xE2\x82\xAC"},   // "sênha€"
        {"cp1252", "cora\xE7\xE3o\x80"},         // not UTF-8
        {"nul", std::string("a\0b", 3)},
        {"empty", ""},
        {"long", std::string(4096, 'k')},
        {"all bytes", allBytes},
    };
    std::string why;
    for (const auto& [name, password] : cases) {
        SCOPED_TRACE(name);
        const ProfileKey key = uniqueKey(name);
        ASSERT_EQ(storePassword(key, password, &why), StoreResult::Ok) << why;
        const std::optional<std::string> back = lookupPassword(key);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, password);
        EXPECT_EQ(clearPassword(key), StoreResult::Ok);
    }
}

// Runs `body` in a fresh copy of this program (the death-test child is a new
// process image), where the session bus has not been contacted yet. It
// must end the process with 0 when every expectation held.
void expectInFreshProcess(const std::string& busAddress, void (*body)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
            body();
        },
        ::testing::ExitedWithCode(0), "unavailable as expected");
}

// Everything a caller sees when no store answers; a call must not hang.
void checkUnavailable() {
    const ProfileKey key{"MYSQL", "host", "3306", "db", "user"};
    std::string why;
    bool available = true;
    const std::optional<std::string> found = lookupPassword(key, &available, &why);
    bool ok = !found && !available && !why.empty();
    if (!ok) fprintf(stderr, "lookup: found=%d available=%d\n", found.has_value(), available);

    why.clear();
    const StoreResult stored = storePassword(key, "secret-password", &why);
    if (stored != StoreResult::Unavailable || why.empty()) {
        fprintf(stderr, "store: %d\n", static_cast<int>(stored));
        ok = false;
    }
    if (why.find("secret-password") != std::string::npos) {
        fprintf(stderr, "the explanation shows the password\n");
        ok = false;
    }
    if (clearPassword(key) != StoreResult::Unavailable) {
        fprintf(stderr, "clear did not report the missing store\n");
        ok = false;
    }
    if (credentialStoreAvailable()) {
        fprintf(stderr, "reported available\n");
        ok = false;
    }
    if (ok) fprintf(stderr, "unavailable as expected\n");
    std::_Exit(ok ? 0 : 1);
}

TEST(CredentialStoreUnreachable, NoSessionBus) {
    const fs::path missing = fs::temp_directory_path() / ("pelorix-no-bus-" + std::to_string(::getpid())) / "socket";
    expectInFreshProcess("unix:path=" + missing.string(), checkUnavailable);
}

// A private session bus on which no Secret Service is running and none can
// be started (the configuration names no service directory). Stopped again
// by its owner.
class BareBus {
public:
    BareBus() {
        std::string tmpl = (fs::temp_directory_path() / "pelorix-bus-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        const fs::path config = dir_ / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>\n"
                                 "<listen>unix:path="
                              << (dir_ / "bus").string()
                              << "</listen><auth>EXTERNAL</auth>\n"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        const std::string configArg = "--config-file=" + config.string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
        if (::posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return;
        }
        // The socket appears once the daemon listens; give up if it dies first.
        for (int i = 0; i < 1000 && !fs::exists(dir_ / "bus"); ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(10000);
        }
        ready_ = fs::exists(dir_ / "bus");
    }
    ~BareBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    BareBus(const BareBus&) = delete;
    BareBus& operator=(const BareBus&) = delete;

    bool ready() const { return ready_; }
    std::string address() const { return "unix:path=" + (dir_ / "bus").string(); }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(CredentialStoreUnreachable, BusWithoutSecretService) {
    // The death-test child runs this body again up to the check: it must use
    // the parent's bus, not start a second one that would outlive it.
    constexpr const char* kInherited = "PELORIX_TEST_BARE_BUS";
    if (const char* address = std::getenv(kInherited)) {
        expectInFreshProcess(address, checkUnavailable);
        return;
    }
    BareBus bus;
    if (!bus.ready()) GTEST_SKIP() << "dbus-daemon could not be started";
    ::setenv(kInherited, bus.address().c_str(), 1);
    expectInFreshProcess(bus.address(), checkUnavailable);
    ::unsetenv(kInherited);
}

// Sets or unsets PELORIX_PASSWORD for one test and restores it afterwards.
class PasswordVariable : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("PELORIX_PASSWORD")) saved_ = v;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("PELORIX_PASSWORD", saved_->c_str(), 1);
        else
            ::unsetenv("PELORIX_PASSWORD");
    }
    std::optional<std::string> saved_;
};

TEST_F(PasswordVariable, SuppliesThePasswordWhenSet) {
    ::unsetenv("PELORIX_PASSWORD");
    EXPECT_EQ(passwordFromEnvironment(), std::nullopt);
    for (const std::string v : {"", " a b;c ", "s\xC3\xAAnha"}) {
        ::setenv("PELORIX_PASSWORD", v.c_str(), 1);
        EXPECT_EQ(passwordFromEnvironment(), std::optional<std::string>(v));
    }
}

}  // namespace
}  // namespace pelorix
