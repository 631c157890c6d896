/*
 * Runs statements against a Firebird server through the client library's C interface and turns the
 * rows into text or program values. FBCONNECT yields the session that the other calls share: it
 * holds the attachment, one transaction, one current statement, its row buffers and the last
 * error. FBEXECUTE prepares, describes and runs a statement, FBFETCH brings one row into the
 * buffers, and FBCOLUMNTEXT, FBCOLUMNCELL and FBCOLUMNVALUE read from that row until the next
 * fetch. Failures on a session usually go through FbCaptureError, which saves the error and rolls
 * the open transaction back, so uncommitted work is gone after a failed call. FBBEGINTRANSACTION
 * and FBCLOSE commit what succeeded.
 */
#include "sql/firebird/fb_client.h"

#include "base/code_page.h"
#include "sql/firebird/fb_library.h"
#include "sql/firebird/fb_process.h"
#include "sql/firebird/fb_short_blobs.h"
#include "sql/firebird/fb_values.h"
#include "sql/log_file.h"
#include "sql/socket_liveness.h"
#include "sql/numeric_text.h"
#include "base/day_number.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fmt/format.h>
#include <locale.h>

namespace pelorix {

namespace {

// Transaction parameter block: version 3, read-write, read committed, record
// version, no wait.
constexpr char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                         isc_tpb_nowait};

// A status vector reports an error when its first element is 1 and the error code after it is not
// zero; a vector that carries only warnings does not count as failed.
bool failed(const ISC_STATUS* st) { return st[0] == 1 && st[1] > 0; }

// On failure the session holds no new transaction, and the error is already captured when -1 comes
// back.
int startTransaction(FbSession& s, std::string_view step) {
    if (fb().isc_start_transaction(s.Status, s.Transaction.ptr(), 1, s.Database.ptr(), static_cast<unsigned short>(sizeof kTpb),
                              kTpb) != 0) {
        FbCaptureError(s, step);
        return -1;
    }
    return 0;
}

void logFirebirdError(const std::string& text, long code) {
    SR_CLIENTLOG(kFirebirdLog, fmt::format("FireBird Error: {} - code: {} (see iberr.h)\n", text, code));
}

// Writes one item as tag, length byte and value, so "abc" becomes the tag, 3 and three bytes. The
// length has a single byte, hence the limit of 255; a longer value is refused with a reason in
// `why` and leaves the block untouched.
bool appendItem(std::string& dpb, char tag, std::string_view value, const char* what, std::string& why) {
    if (value.size() > 255) {
        why = fmt::format("The {} is {} bytes long; a Firebird connection takes at most 255", what, value.size());
        return false;
    }
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.append(value);
    return true;
}

// The client library converts the database text between UTF-8 and the
// character set of the locale it finds at its first attachment (even when
// the block declares the text UTF-8), and keeps that choice for the process.
// In the "C" locale of a program that never calls setlocale that is ASCII,
// and every byte above 127 then fails with "Cannot transliterate". So each
// attachment runs with a UTF-8 character-type locale on its own thread;
// nothing else sees it.
class Utf8CharacterTypes {
public:
    // When the system has no such locale, utf8_ stays null and the thread keeps the locale it had;
    // the attachment is then still tried.
    Utf8CharacterTypes() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_ != nullptr) previous_ = ::uselocale(utf8_);
    }
    // The thread gets its previous locale back before the UTF-8 one is freed, since a locale still
    // in use by a thread must not be freed.
    ~Utf8CharacterTypes() {
        if (utf8_ == nullptr) return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    // A copy would restore and free the same locale a second time.
    Utf8CharacterTypes(const Utf8CharacterTypes&) = delete;
    Utf8CharacterTypes& operator=(const Utf8CharacterTypes&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};

// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
// have.
bool hostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

// Copies the bytes instead of casting the pointer, so the row buffer needs no particular
// alignment. readAs does the same for the other types.
int16_t readShort(const char* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
T readAs(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads a whole blob into `out`, in segments of at most 64 KB, until the
// client reports its end. The blob is not asked for its length first: over
// the network that question costs a round trip per value, and the segments
// say where the blob ends anyway (a blob that delivers fewer bytes than it
// announced yields exactly what it delivered).
int readBlob(FbSession& s, ISC_QUAD id, std::string& out, std::vector<char>& segment) {
    // Counts attempts, including a blob that then fails to open.
    ++s.BlobsOpened;
    FbBlob blob;
    if (fb().isc_open_blob2(s.Status, s.Database.ptr(), s.Transaction.ptr(), blob.ptr(), &id, 0, nullptr) != 0) {
        FbCaptureError(s, "FBGETDATA1");
        return -1;
    }
    // The buffer belongs to the caller and only grows, so a series of blobs shares one allocation.
    if (segment.size() < kFbMaxSegment) segment.resize(kFbMaxSegment);
    // The client sizes its transfer buffer by the request: small values are
    // asked for in small pieces, longer ones in growing ones up to 64 KB.
    size_t want = kFbFirstSegment;
    for (;;) {
        unsigned short got = 0;
        fb().isc_get_segment(s.Status, blob.ptr(), &got, static_cast<unsigned short>(want), segment.data());
        want = std::min<size_t>(want * 2, kFbMaxSegment);
        const ISC_STATUS code = s.Status[0] == 1 ? s.Status[1] : 0;
        if (code == isc_segstr_eof) break;
        // isc_segment is no failure: the segment was longer than the request, and the next call
        // delivers more of it. The bytes received so far are appended like those of a complete
        // segment.
        if (code != 0 && code != isc_segment) {
            // The blob is given up first, because the capture rolls back the transaction it was
            // opened in.
            blob.reset();
            FbCaptureError(s, "FBGETDATA2");
            return -1;
        }
        out.append(segment.data(), got);
    }
    if (fb().isc_close_blob(s.Status, blob.ptr()) != 0) {
        blob.reset();
        FbCaptureError(s, "FBGETDATA3");
        return -1;
    }
    // The close has already released the blob; the handle is only forgotten here, so that it is
    // not released twice.
    blob.clear();
    return 0;
}

// The same type apart from the nullable bit: a blob column becomes an
// expression that may be NULL.
bool sameValueType(const XSQLVAR& a, const XSQLVAR& b) {
    return fbBaseType(a) == fbBaseType(b) && a.sqllen == b.sqllen && a.sqlscale == b.sqlscale &&
           a.sqlsubtype == b.sqlsubtype;
}

// The name lengths travel with the names, because the descriptor gives each name as a buffer and a
// separate length.
void copyNames(XSQLVAR& to, const XSQLVAR& from) {
    std::memcpy(to.sqlname, from.sqlname, sizeof to.sqlname);
    to.sqlname_length = from.sqlname_length;
    std::memcpy(to.relname, from.relname, sizeof to.relname);
    to.relname_length = from.relname_length;
    std::memcpy(to.ownname, from.ownname, sizeof to.ownname);
    to.ownname_length = from.ownname_length;
    std::memcpy(to.aliasname, from.aliasname, sizeof to.aliasname);
    to.aliasname_length = from.aliasname_length;
}

// Replaces the prepared query by its wrapped form when that prepares and
// describes the query's own columns exactly as before (they keep their
// names). Anything else leaves the query as it is: the wrap is only a faster
// road to the same values, so its failure is nobody's error.
void adoptShortBlobPlan(FbSession& s, const FbShortBlobPlan& plan, unsigned short dialect) {
    // A status vector of its own keeps a failed attempt out of s.Status, which FBBEGINTRANSACTION
    // reads to decide whether to roll back.
    ISC_STATUS_ARRAY st{};
    FbStatement stmt;
    if (fb().isc_dsql_allocate_statement(st, s.Database.ptr(), stmt.ptr()) != 0) return;
    const int n = s.Columns.count();
    FbColumns cols;
    cols.reserve(2 * n);  // at most one short text column per column
    if (fb().isc_dsql_prepare(st, s.Transaction.ptr(), stmt.ptr(), 0, plan.statement.c_str(), dialect,
                              cols.area()) != 0)
        return;
    // The wrapped form must add at least one column and fit the reserved area; beyond its capacity
    // the descriptors would not have been filled in.
    if (cols.count() > cols.capacity() || cols.count() <= n) return;
    for (int i = 0; i < n; ++i) {
        if (!sameValueType(cols.at(i), s.Columns.at(i))) return;
        copyNames(cols.at(i), s.Columns.at(i));
    }
    // Up to here the session is unchanged, so each early return leaves the original statement
    // usable. Statement, columns and the map to the text columns have to change together, as
    // FBCOLUMNTEXT uses the map as indexes into these columns.
    s.Statement = std::move(stmt);
    s.Columns.swap(cols);
    s.ShortText = plan.shortColumn;
}

}  // namespace

void logFirebirdRelease(const char* what, const ISC_STATUS* status) noexcept {
    try {
        SR_CLIENTLOG(kFirebirdLog, fmt::format("FireBird Error: releasing the {}: {} - code: {} (see iberr.h)\n", what,
                                               firebirdStatusText(status), static_cast<long>(status[1])));
    } catch (...) {
        // Nothing is left to tell: the log itself could not be written.
    }
}

namespace fbrelease {
// DSQL_drop frees the statement itself, where DSQL_close would only close its cursor.
ISC_STATUS dropStatement(ISC_STATUS* st, isc_stmt_handle* h) { return fb().isc_dsql_free_statement(st, h, DSQL_drop); }
ISC_STATUS rollback(ISC_STATUS* st, isc_tr_handle* h) { return fb().isc_rollback_transaction(st, h); }
ISC_STATUS cancelBlob(ISC_STATUS* st, isc_blob_handle* h) { return fb().isc_cancel_blob(st, h); }
ISC_STATUS detach(ISC_STATUS* st, isc_db_handle* h) { return fb().isc_detach_database(st, h); }
}  // namespace fbrelease

FbSession::~FbSession() {
    // Statement before transaction before attachment.
    Statement.reset();
    // Firebird refuses to detach an attachment that still has an open transaction, so this has to
    // come before the database.
    Transaction.reset();
    Database.reset();
}

// fb_interpret yields one message per call and moves `p` along the vector until it returns 0; the
// messages are joined with "; ". The caller's pointer does not move.
std::string firebirdStatusText(const ISC_STATUS* status) {
    std::string text;
    const ISC_STATUS* p = status;
    char buf[1024];
    while (fb().fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text;
}

// Text, code and SQLSTATE are taken before the rollback, which overwrites s.Status. After a
// successful rollback the session has no transaction and the next statement starts one. After a
// failed one the handle stays and s.Status holds the rollback's error, so FBBEGINTRANSACTION tries
// the rollback again.
void FbCaptureError(FbSession& s, std::string_view) {
    s.ErrorText = firebirdStatusText(s.Status);
    s.ErrorCode = static_cast<long>(s.Status[1]);
    // Five characters of SQLSTATE and the terminating zero.
    char state[6] = {};
    fb().fb_sqlstate(state, s.Status);
    s.SqlState = state;
    if (!s.Transaction) return;
    if (fb().isc_rollback_transaction(s.Status, s.Transaction.ptr()) == 0) {
        s.Transaction.clear();
        s.TransactionUsed = false;
    } else {
        // The first error is what the caller needs to see; the failed
        // rollback is added to it.
        s.ErrorText += "; rollback: " + firebirdStatusText(s.Status);
    }
}

// Builds the parameter block for the attachment, or returns nothing and puts the reason in `why`.
// The 255-byte limit applies to the UTF-8 form, which can be longer than the program's own text.
// Without a character set, or with a timeout of 0 or less, the item is left out.
std::optional<std::string> buildDpb(std::string_view user, std::string_view password,
                                    const std::optional<std::string>& charSet, int timeoutSeconds,
                                    std::string& why) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    // The item that declares the block's texts and the database text beside
    // it UTF-8: the client takes them as such, not as text in the character
    // set of the locale.
    dpb.push_back(static_cast<char>(isc_dpb_utf8_filename));
    // The length byte: this item has no value.
    dpb.push_back(0);
    if (!appendItem(dpb, isc_dpb_user_name, utf8FromProgramText(user), "user name", why)) return std::nullopt;
    if (!appendItem(dpb, isc_dpb_password, utf8FromProgramText(password), "password", why)) return std::nullopt;
    if (charSet && !appendItem(dpb, isc_dpb_lc_ctype, *charSet, "character set", why)) return std::nullopt;
    if (timeoutSeconds > 0) {
        dpb.push_back(static_cast<char>(isc_dpb_connect_timeout));
        // Four bytes, lowest first: a timeout of 300 seconds (0x12C) is written as 2C 01 00 00.
        dpb.push_back(4);
        for (int i = 0; i < 4; ++i) dpb.push_back(static_cast<char>((timeoutSeconds >> (8 * i)) & 0xFF));
    }
    return dpb;
}

std::optional<std::string> refuseLocalDatabaseText(std::string_view dtb) {
    const std::string example = " (for example 127.0.0.1:/data/base.fdb or 127.0.0.1/3050:/data/base.fdb)";
    size_t i = 0;
    if (!dtb.empty() && dtb[0] == '[') {  // an IPv6 address in brackets
        const size_t close = dtb.find(']');
        if (close == std::string_view::npos || close == 1) return "The database host is not a valid address" + example;
        for (size_t k = 1; k < close; ++k)
            if (std::isxdigit(static_cast<unsigned char>(dtb[k])) == 0 && dtb[k] != ':' && dtb[k] != '.')
                return "The database host is not a valid address" + example;
        // For "[::1]:/data/base.fdb" the bracket closes at 4, so the scan goes on at 5, the colon
        // before the path.
        i = close + 1;
    } else {
        while (i < dtb.size() && hostCharacter(dtb[i])) ++i;
        if (i == 0)
            return "The database must name its server host before the path" + example +
                   "; a path alone would open the file without the server";
        // A single letter is a drive, not a host.
        if (i == 1) return "The database must name its server host before the path" + example;
    }
    if (i < dtb.size() && dtb[i] == '/') {  // Firebird's host/port form
        // The port may also be a service name, since letters and underscores are accepted.
        const size_t start = ++i;
        while (i < dtb.size() && hostCharacter(dtb[i])) ++i;
        if (i == start) return "The port after the database host is empty" + example;
    }
    if (i >= dtb.size() || dtb[i] != ':')
        return "The database must name its server host before the path" + example +
               "; a path alone would open the file without the server";
    const std::string_view path = dtb.substr(i + 1);
    if (path.empty()) return "The database path after the host is empty" + example;
    if (path.substr(0, 2) == "//") return "The database path is not a path on the server" + example;
    return std::nullopt;
}

// Refuses bad input before the client library is even loaded. `out` is emptied first, which ends a
// session it owned, and is filled only on success. Refusals made here report code 0; a failed
// attachment reports Firebird's own code.
int FBCONNECT(const std::string& dtb, const std::string& user, const std::string& password,
              const std::optional<std::string>& charSet, FbSessionPtr& out, std::string* errorText, long* errorCode) {
    out.reset();
    auto refuse = [&](const std::string& why) {
        logFirebirdError(why, 0);
        if (errorText != nullptr) *errorText = why;
        if (errorCode != nullptr) *errorCode = 0;
        return -1;
    };
    if (auto why = refuseLocalDatabaseText(dtb)) return refuse(*why);
    std::string why;
    const std::optional<std::string> dpb = buildDpb(user, password, charSet, kFbConnectTimeout, why);
    if (!dpb) return refuse(why);
    if (loadFbLibrary(why) == nullptr) return refuse("The Firebird client library (fbclient) could not be loaded: " + why);

    auto s = std::make_unique<FbSession>();
    const std::string utf8Dtb = utf8FromProgramText(dtb);  // the block says so
    // Taken just before attaching, to tell the attachment's socket from those the process already
    // had.
    const auto before = socket_liveness::openTcpSockets();
    ISC_STATUS attached = 0;
    {
        // The block ends right after the attachment, so the locale and the signal handling are
        // changed only for that one call.
        const Utf8CharacterTypes utf8Locale;
        const FbKeepSignals keep;  // the client installs signal handlers of its own here
        attached = fb().isc_attach_database(s->Status, 0, utf8Dtb.c_str(), s->Database.ptr(),
                                            static_cast<short>(dpb->size()), dpb->data());
    }
    if (attached != 0) {
        FbCaptureError(*s, "FBCONNECT");
        logFirebirdError(s->ErrorText, static_cast<long>(s->Status[1]));
        if (errorText != nullptr) *errorText = s->ErrorText;
        if (errorCode != nullptr) *errorCode = s->ErrorCode;
        // No attachment came about, so there is nothing for the session's destructor to detach.
        s->Database.clear();
        return -1;
    }
    // fbclient has no keepalive setting of its own and keeps its socket to
    // itself: the one that opened while attaching is the attachment's.
    const auto opened = socket_liveness::socketsOpenedSince(before, socket_liveness::openTcpSockets());
    // With more than one new socket, for instance when another thread connected meanwhile, the
    // right one cannot be told, and none is recorded. The connection is used all the same.
    if (opened.size() == 1 && socket_liveness::keepAlive(opened.front())) s->Socket = opened.front();
    out = std::move(s);
    return 0;
}

// Takes the handle by value and uses its own status vector, so it does not touch the session whose
// operation it interrupts from another thread.
int FBCANCEL(isc_db_handle db) {
    ISC_STATUS_ARRAY st{};
    return fb().fb_cancel_operation(st, &db, fb_cancel_raise) == 0 ? 0 : -1;
}

// RDB$DATABASE has exactly one row, so an end of result (100) counts as failure too. The check
// runs as the session's current statement and replaces a result that was still being read.
int FBCHECK(FbSession& s) {
    if (FBEXECUTE(s, "SELECT 1 FROM RDB$DATABASE", kFbDialect) != 0) return -1;
    return FBFETCH(&s) == 0 ? 0 : -1;
}

// The client calls back once per line of version text; only the first line is returned, or an
// empty string if none came.
std::string FBVERSION(FbSession& s) {
    std::vector<std::string> lines;
    fb().isc_version(
        s.Database.ptr(),
        [](void* arg, const char* line) { static_cast<std::vector<std::string>*>(arg)->emplace_back(line); },
        &lines);
    return lines.empty() ? std::string() : lines.front();
}

// Ends the current transaction and leaves a fresh one open. After a failed call it rolls back; a
// transaction that statements have used is committed; an unused one is committed and replaced.
int FBBEGINTRANSACTION(FbSession& s) {
    if (failed(s.Status) && s.Transaction) {
        if (fb().isc_rollback_transaction(s.Status, s.Transaction.ptr()) != 0) {
            FbCaptureError(s, "FBROLLBACKTRANSACTION");
            return -1;
        }
        s.Transaction.clear();
        s.TransactionUsed = false;
    } else if (s.TransactionUsed && s.Transaction) {
        // The retaining commit keeps the handle valid, so no new start is needed, and
        // TransactionUsed stays true for the next call. If it fails, an ordinary commit and a new
        // start are tried.
        if (fb().isc_commit_retaining(s.Status, s.Transaction.ptr()) == 0) return 0;
        s.TransactionUsed = false;
        if (fb().isc_commit_transaction(s.Status, s.Transaction.ptr()) != 0) {
            FbCaptureError(s, "FBBEGINTRANSACTION1_1");
            return -1;
        }
        s.Transaction.clear();
        if (startTransaction(s, "FBBEGINTRANSACTION1_2") != 0) return -1;
        return 0;
    }
    if (s.Transaction) {
        if (fb().isc_commit_transaction(s.Status, s.Transaction.ptr()) != 0) {
            FbCaptureError(s, "FBBEGINTRANSACTION2");
            return -1;
        }
        s.Transaction.clear();
    }
    return startTransaction(s, "FBBEGINTRANSACTION3");
}

// Without an open transaction this is a success. If the rollback fails, FbCaptureError tries it
// once more.
int FBROLLBACKTRANSACTION(FbSession& s) {
    if (!s.Transaction) return 0;
    if (fb().isc_rollback_transaction(s.Status, s.Transaction.ptr()) != 0) {
        FbCaptureError(s, "FBROLLBACKTRANSACTION");
        return -1;
    }
    s.Transaction.clear();
    s.TransactionUsed = false;
    return 0;
}

// Prepares and runs one statement, replacing the session's previous one. It starts a transaction
// when none is open but never commits: changes wait for FBBEGINTRANSACTION or FBCLOSE. Statements
// take no parameters here.
int FBEXECUTE(FbSession& s, const std::string& statement, int dialect) {
    // Cleared before anything can fail, so a statement that does not prepare shows no columns of
    // its predecessor.
    s.Visible = 0;
    s.ShortText.clear();
    if (s.Statement) {
        if (fb().isc_dsql_free_statement(s.Status, s.Statement.ptr(), DSQL_drop) != 0) {
            FbCaptureError(s, "FBEXECUTE1");
            return -1;
        }
        s.Statement.clear();
    }
    if (fb().isc_dsql_allocate_statement(s.Status, s.Database.ptr(), s.Statement.ptr()) != 0) {
        FbCaptureError(s, "FBEXECUTE2");
        return -1;
    }
    if (!s.Transaction && startTransaction(s, "FBBEGINTRANSACTION1_3") != 0) return -1;
    const auto d = static_cast<unsigned short>(dialect);
    s.Columns.area()->sqld = 0;
    if (fb().isc_dsql_prepare(s.Status, s.Transaction.ptr(), s.Statement.ptr(), 0, statement.c_str(), d,
                         s.Columns.area()) != 0) {
        FbCaptureError(s, statement);
        return -1;
    }
    // The descriptor area is sized for the real column count.
    if (s.Columns.count() > s.Columns.capacity()) {
        // Prepare reports the true column count but describes only as many columns as fit. The
        // larger area needs just another describe, not another prepare.
        s.Columns.reserve(s.Columns.count());
        if (fb().isc_dsql_describe(s.Status, s.Statement.ptr(), d, s.Columns.area()) != 0) {
            FbCaptureError(s, statement);
            return -1;
        }
    }
    // Count and nullability are kept from the query as written. The wrapped form adds text columns
    // at the end, which callers must not see, and may make a blob column nullable that was not.
    s.Visible = s.Columns.count();
    s.Nullable.resize(static_cast<size_t>(s.Visible));
    for (int i = 0; i < s.Visible; ++i) s.Nullable[static_cast<size_t>(i)] = (s.Columns.at(i).sqltype & 1) != 0;
    if (auto plan = planShortBlobs(s, statement, dialect)) adoptShortBlobPlan(s, *plan, d);
    // Has to follow the possible swap of columns, because the fetch writes into the buffers of the
    // final descriptors.
    s.Columns.bindBuffers();
    s.texts.assign(static_cast<size_t>(s.Columns.count()), std::string());
    s.textReady.assign(static_cast<size_t>(s.Columns.count()), 0);
    // Set before running, so that a statement that fails halfway still counts as use; a successful
    // rollback in FbCaptureError resets it.
    s.TransactionUsed = true;
    const bool hasColumns = s.Columns.count() > 0;
    if (fb().isc_dsql_execute(s.Status, s.Transaction.ptr(), s.Statement.ptr(), d, nullptr) != 0) {
        FbCaptureError(s, hasColumns ? "FBEXECUTE5" : "FBEXECUTE4");
        return -1;
    }
    return 0;
}

// Runs without a statement handle, so the session's current statement and its columns stay in
// place.
int FBEXECUTEIMMEDIATE(FbSession& s, const std::string& statement, int dialect) {
    if (!s.Transaction && startTransaction(s, "FBBEGINTRANSACTION1_4") != 0) return -1;
    // The length 0 tells the client that the statement text ends at its terminating zero.
    if (fb().isc_dsql_execute_immediate(s.Status, s.Database.ptr(), s.Transaction.ptr(), 0, statement.c_str(),
                                   static_cast<unsigned short>(dialect), nullptr) != 0) {
        FbCaptureError(s, statement);
        return -1;
    }
    s.TransactionUsed = true;
    return 0;
}

// Counts the query's own columns; text columns added for short blobs are left out.
int FBNUMRESULTCOLS(FbSession* s, int& count) {
    if (s == nullptr) return -1;
    count = s->Statement ? s->Visible : 0;
    return 0;
}

// Columns count from 1. The nullable flag is the one noted before the query was wrapped.
int FBDESCRIBECOL(FbSession* s, int col, FbColumnInfo& info) {
    if (s == nullptr || col < 1 || col > s->Visible) return -1;
    info = describeFirebirdColumn(s->Columns, col - 1);
    info.nullable = s->Nullable[static_cast<size_t>(col - 1)] != 0 ? 1 : 0;
    return 0;
}

// Returns 0 for a row, 100 at the end of the result and -1 on error.
int FBFETCH(FbSession* s) {
    if (s == nullptr || !s->Statement) return -1;
    const ISC_STATUS rc = fb().isc_dsql_fetch(s->Status, s->Statement.ptr(), kFbDialect, s->Columns.area());
    // The cached texts belong to the previous row. Without this FBCOLUMNTEXT would go on returning
    // them.
    std::fill(s->textReady.begin(), s->textReady.end(), 0);
    if (rc == 0) return 0;
    if (rc == 100) return 100;
    // Anything else is an error, not the end of the result.
    FbCaptureError(*s, "FBFETCH");
    return -1;
}

// Gives column `p`, counted from 1, as text; the caller must keep it in range. The view points
// into the row buffer or into s.texts, so it holds only until the next fetch or execute. Returns
// -1 after a failed blob read and -2 for an unsupported type.
int FBCOLUMNTEXT(FbSession& s, int p, std::string_view& text, bool& isNull) {
    const int i = p - 1;
    const XSQLVAR& v = s.Columns.at(i);
    text = {};
    const int shortText = i < static_cast<int>(s.ShortText.size()) ? s.ShortText[static_cast<size_t>(i)] : -1;
    // A text column that is not NULL holds the whole short blob and saves opening it. If it is
    // NULL, the blob column itself decides: it is NULL too, or its blob is read below.
    if (shortText >= 0 && !s.Columns.isNull(shortText)) {
        const XSQLVAR& t = s.Columns.at(shortText);
        isNull = false;
        // A varying value starts with a two-byte length. It is held within the declared size, so a
        // length of 7 in a column of 5 gives 5 bytes.
        const int16_t n = std::clamp<int16_t>(readShort(t.sqldata), 0, t.sqllen);
        text = std::string_view(t.sqldata + 2, static_cast<size_t>(n));
        return 0;
    }
    isNull = s.Columns.isNull(i);
    if (isNull) return 0;
    const char* data = v.sqldata;
    std::string& buf = s.texts[static_cast<size_t>(i)];
    // A second request in the same row gets the finished text, which for a blob saves another trip
    // to the server.
    if (s.textReady[static_cast<size_t>(i)] != 0) {
        text = buf;
        return 0;
    }
    buf.clear();
    switch (fbBaseType(v)) {
        case SQL_VARYING: {
            const int16_t n = std::clamp<int16_t>(readShort(data), 0, v.sqllen);
            text = std::string_view(data + 2, static_cast<size_t>(n));
            return 0;
        }
        case SQL_TEXT: text = std::string_view(data, static_cast<size_t>(std::max<ISC_SHORT>(v.sqllen, 0))); return 0;
        case SQL_DOUBLE: appendDouble(buf, readAs<double>(data)); break;
        case SQL_FLOAT: appendFloat(buf, readAs<float>(data)); break;
        // Firebird stores scaled numbers as integers: 123.45 arrives as 12345 with sqlscale -2.
        case SQL_SHORT: appendScaledInteger(buf, readAs<int16_t>(data), v.sqlscale, 6); break;
        case SQL_LONG: appendScaledInteger(buf, readAs<int32_t>(data), v.sqlscale, 11); break;
        case SQL_INT64: appendScaledInteger(buf, readAs<int64_t>(data), v.sqlscale, 21); break;
        case SQL_TIMESTAMP: appendTimestamp(buf, readAs<ISC_TIMESTAMP>(data)); break;
        case SQL_TYPE_TIME: appendTime(buf, readAs<ISC_TIME>(data)); break;
        case SQL_TYPE_DATE: appendDate(buf, readAs<ISC_DATE>(data)); break;
        // These are the two texts that convertFirebirdValue accepts as logicals without reporting
        // a coercion.
        case SQL_BOOLEAN: buf = readAs<unsigned char>(data) != 0 ? "1" : "0"; break;
        case SQL_BLOB:
        case SQL_ARRAY:
        case SQL_QUAD: {
            static thread_local std::vector<char> segment;
            // textReady stays 0 on failure, so a partly read blob is not taken for a finished
            // text.
            if (readBlob(s, readAs<ISC_QUAD>(data), buf, segment) != 0) return -1;
            break;
        }
        default:
            SR_CLIENTLOG(kFirebirdLog,
                         "Unsupported data type returned in query: " + std::to_string(fbBaseType(v)) + "\n");
            // Not a session error: nothing is captured and the transaction stays open.
            return -2;
    }
    s.textReady[static_cast<size_t>(i)] = 1;
    text = buf;
    return 0;
}

// Takes the binary form where the column has one and falls back to text otherwise. NULL and
// failures both give an empty text cell; the return code tells them apart.
int FBCOLUMNCELL(FbSession& s, int p, CellValue& cell) {
    const int i = p - 1;
    if (!s.Columns.isNull(i) && fbBinaryCell(s.Columns.at(i), cell)) return 0;
    // A short blob's own column is NULL: its text comes from its text column.
    std::string_view text;
    bool isNull = false;
    const int rc = FBCOLUMNTEXT(s, p, text, isNull);
    cell = CellValue::ofText(rc == 0 && !isNull ? text : std::string_view());
    return rc;
}

// Converts to the type the column description asks for. NULL and empty text give the same result.
// `coercedLogical` is only ever set to true, so the caller must clear it before the call.
void convertFirebirdValue(std::string_view text, bool isNull, const ColumnDescription& d, Value& out,
                          bool& coercedLogical) {
    if (isNull) text = {};
    const bool present = !text.empty();
    switch (d.SqlType) {
        case kSqlTypeChar: {
            // Padded with blanks or cut to Len: with Len 5, "abc" gets two blanks and "abcdefg"
            // becomes "abcde".
            const size_t len = static_cast<size_t>(std::max(d.Len, 0));
            std::string s(len, ' ');
            if (present) s.replace(0, std::min(len, text.size()), text.substr(0, len));
            out = Value(std::move(s));
            return;
        }
        case 2:
        case 6:
        case 8: out = Value(numericFromText(present ? text : std::string_view(" "), d.Len, d.Dec)); return;
        case kFbCodeLogical:
        case kSqlTypeLogical: {
            // Only a number above 0 is true. For kFbCodeLogical "2" gives true and "-1" gives
            // false, and both are reported as coerced; NULL gives false without a report.
            out = Value(present && numericFromText(text, 0, 0).asDouble() > 0);
            if (present && d.SqlType == kFbCodeLogical) {
                const std::string t = trim(text);
                if (t != "0" && t != "1") coercedLogical = true;
            }
            return;
        }
        case kSqlTypeDate: {
            Date dt{0};
            // Picks the digits by position, so "2024-03-15" becomes "20240315" and a time after it
            // is ignored. A shorter text or an impossible date leaves day 0.
            if (present && text.size() >= 10) {
                std::string ymd;
                ymd.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
                if (auto day = dayFromYmd(ymd)) dt.day = *day;
            }
            out = Value(dt);
            return;
        }
        case kSqlTypeYmdDate: {
            Date dt{0};
            if (present)
                if (auto day = dayFromYmd(text.substr(0, 8))) dt.day = *day;
            out = Value(dt);
            return;
        }
        case kSqlTypeLongText: out = Value(std::string(text)); return;
        default:
            SR_CLIENTLOG(kFirebirdLog, "Invalid data type detected: " + std::to_string(d.SqlType) + "\n");
            out = Value();
            return;
    }
}

// A position outside the visible columns is no error: the value stays empty and the result is 0.
int FBCOLUMNVALUE(FbSession& s, const ColumnDescription& d, Value& out, bool& coercedLogical) {
    out = Value();
    const int p = d.Position;
    if (p <= 0 || p > s.Visible) return 0;
    std::string_view text;
    bool isNull = false;
    const int rc = FBCOLUMNTEXT(s, p, text, isNull);
    if (rc == 0) convertFirebirdValue(text, isNull, d, out, coercedLogical);
    return rc;
}

// Fills one value per requested field, in the order of `fields`. Only -1 stops the row; a column
// of an unsupported type (-2) stays empty and the rest is still read.
int FBLINEPROCESSED(FbSession* s, int, const ColumnList& fields, bool, int, bool, List& row) {
    row.assign(fields.size(), Value());
    if (s == nullptr) return -1;
    for (size_t k = 0; k < fields.size(); ++k) {
        bool coerced = false;
        if (FBCOLUMNVALUE(*s, fields[k], row[k], coerced) == -1) return -1;
    }
    return 0;
}

std::string FBERROR(FbSession* s, long& code) {
    if (s == nullptr) {
        code = -1;
        return "";
    }
    code = s->ErrorCode;
    return s->ErrorText;
}

// Commits what is open and detaches. A failed commit is rolled back by FbCaptureError and the
// detach is still tried. The session is destroyed in either case, so the error text survives only
// in the log and the result is -1.
int FBCLOSE(FbSessionPtr& s) {
    if (!s) return 0;
    int rc = 0;
    s->Statement.reset();
    if (s->Transaction) {
        if (fb().isc_commit_transaction(s->Status, s->Transaction.ptr()) != 0) {
            FbCaptureError(*s, "FBCLOSE");
            logFirebirdError(s->ErrorText, s->ErrorCode);
            rc = -1;
        } else {
            s->Transaction.clear();
        }
    }
    if (fb().isc_detach_database(s->Status, s->Database.ptr()) != 0) {
        FbCaptureError(*s, "FBCLOSE");
        logFirebirdError(s->ErrorText, s->ErrorCode);
        rc = -1;
    } else {
        s->Database.clear();
    }
    s.reset();
    return rc;
}

}  // namespace pelorix
