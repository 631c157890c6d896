/*
 * Checks how a raised error reaches the installed handler and what becomes of the answer, and that
 * nested routine scopes build the call chain. An answer the record permits is returned to the
 * caller; otherwise ErrorBreak is thrown with the record inside.
 */
#include "base/error.h"

#include <gtest/gtest.h>

using namespace pelorix;

namespace {
ErrorRecord openError() {
    ErrorRecord r;
    r.subsystem = "DBFCDX";
    r.genCode = 21;
    r.description = "Open error";
    r.subCode = 1001;
    r.operation = "dbf\\x.dbf";
    r.osCode = 32;
    r.canRetry = true;
    r.canDefault = true;
    return r;
}
}  // namespace

TEST(ErrorHandler, AnswersPassThroughWhenAllowed) {
    int calls = 0;
    ScopedErrorHandler h([&](const ErrorRecord& r) {
        ++calls;
        // raiseError adds to the caller's record after an answer, so the handler sees 0 tries and
        // answers Retry, then sees 1 and answers Default.
        return r.tries == 0 ? ErrorAnswer::Retry : ErrorAnswer::Default;
    });
    ErrorRecord r = openError();
    EXPECT_EQ(raiseError(r), ErrorAnswer::Retry);
    EXPECT_EQ(raiseError(r), ErrorAnswer::Default);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(r.tries, 2);
}

TEST(ErrorHandler, BreakAndDisallowedAnswersThrowWithRecord) {
    ErrorRecord r = openError();
    // With canRetry off, the handler's Retry below is not permitted and becomes a throw.
    r.canRetry = false;
    {
        ScopedErrorHandler h([](const ErrorRecord&) { return ErrorAnswer::Retry; });
        try {
            raiseError(r);
            FAIL() << "expected ErrorBreak";
        } catch (const ErrorBreak& e) {
            EXPECT_EQ(e.record().subCode, 1001);
            EXPECT_STREQ(e.what(), "Error DBFCDX/1001  Open error: dbf\\x.dbf (DOS Error 32: file in use by another process)");
        }
    }
    // No handler installed: every error breaks.
    ScopedErrorHandler none(nullptr);
    EXPECT_THROW(raiseError(r), ErrorBreak);
}

TEST(ErrorHandler, CallChainListsInnermostFirst) {
    RoutineScope outer("MAIN");
    {
        // The inner name leaves the chain when this block ends.
        RoutineScope inner("EXPORTA_SQL");
        EXPECT_EQ(callChain(), (std::vector<std::string>{"EXPORTA_SQL", "MAIN"}));
    }
    EXPECT_EQ(callChain(), (std::vector<std::string>{"MAIN"}));
}
