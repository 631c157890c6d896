// fbclient's signal handling and shutdown as the backend takes them over,
// against the real test server. Each case runs in a process of its own:
// the client installs its handlers on the first attach of a process, and a
// client that was shut down stays so.
#include "fb_test_support.h"

#include "sql/client_lifetime.h"
#include "sql/firebird/fb_client.h"
#include "sql/firebird/fb_library.h"
#include "sql/firebird/fb_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace pelorix;
using namespace fbtest;

namespace {

// In the child: ends it with status 1 and the reason when `ok` is false.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    std::_Exit(1);
}

std::atomic<int> signalsSeen{0};
void countSignal(int) { ++signalsSeen; }

bool handledBy(int sig, void (*handler)(int)) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == handler;
}

class FbProcess : public FbTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        FbTest::SetUp();
    }
    FbSessionPtr attach() {
        FbSessionPtr s;
        std::string why;
        long code = 0;
        check(FBCONNECT(env_->database, env_->user, env_->password, std::string("ISO8859_1"), s, &why, &code) == 0,
              why.c_str());
        return s;
    }
    // The attachment still answers a query.
    static bool answers(FbSession& s) {
        return FBEXECUTE(s, "select 1 from rdb$database", kFbDialect) == 0 && FBFETCH(&s) == 0;
    }
};

TEST_F(FbProcess, TheProgramsHandlersStayInPlaceOverTheAttach) {
    REQUIRE_FIREBIRD();
    EXPECT_EXIT(
        {
            std::signal(SIGINT, countSignal);
            std::signal(SIGTERM, countSignal);
            FbSessionPtr s = attach();
            check(handledBy(SIGINT, countSignal), "SIGINT handler replaced");
            check(handledBy(SIGTERM, countSignal), "SIGTERM handler replaced");
            std::raise(SIGINT);
            std::raise(SIGTERM);
            check(signalsSeen == 2, "signals not seen by the program");
            check(answers(*s), "attachment lost after the signals");
            check(FBCLOSE(s) == 0, "close");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FbProcess, WithoutAHandlerSigtermStillEndsTheProcess) {
    REQUIRE_FIREBIRD();
    EXPECT_EXIT(
        {
            FbSessionPtr s = attach();
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(FbProcess, AShutdownForASignalIsRefused) {
    REQUIRE_FIREBIRD();
    EXPECT_EXIT(
        {
            FbSessionPtr s = attach();
            // What the client's own thread does after a signal.
            check(fb().fb_shutdown(kFbShutdownTimeoutMs, fb_shutrsn_signal) != 0, "shutdown for a signal done");
            check(answers(*s), "attachment lost");
            check(FBCLOSE(s) == 0, "close");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FbProcess, TheProgramsShutdownShutsTheClientDown) {
    REQUIRE_FIREBIRD();
    EXPECT_EXIT(
        {
            FbSessionPtr s = attach();
            check(FBCLOSE(s) == 0, "close");
            shutDownClientLibraries();
            FbSessionPtr again;
            std::string why;
            check(FBCONNECT(env_->database, env_->user, env_->password, std::string("ISO8859_1"), again, &why) == -1,
                  "attached after the shutdown");
            std::fprintf(stderr, "%s", why.c_str());
            std::exit(0);  // fbclient's exit handler finds the client shut down
        },
        ::testing::ExitedWithCode(0), "shutdown");
}

}  // namespace
