// The thin client layer over fbclient's legacy C interface: one session record
// per connection that owns the attachment, its open transaction, the statement
// of the last query and its result columns, and routines that return the
// layer's status numbers (0 success, 100 no more rows, -1 error).
//
// Every failed client call passes through one boundary, FbCaptureError, which
// keeps the client's text and code for the connection's error record and rolls
// the open transaction back.
#pragma once

#include "base/value.h"
#include "sql/cell_value.h"
#include "sql/column_description.h"
#include "sql/firebird/fb_columns.h"
#include "sql/firebird/fb_handles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

inline constexpr int kFbDialect = 3;
inline constexpr int kFbConnectTimeout = 30;  // seconds
// isc_get_segment takes the buffer length as an unsigned short.
inline constexpr unsigned kFbMaxSegment = 65535;
inline constexpr unsigned kFbFirstSegment = 1024;

struct FbSession {
    FbAttachment Database;
    ISC_STATUS_ARRAY Status{};
    FbTransaction Transaction;
    FbColumns Columns;
    FbStatement Statement;
    // Columns of the query as described. When it runs wrapped to read short
    // blobs with their row (fb_short_blobs.h), the columns after these hold
    // the short texts: ShortText gives, per column, its text column or -1.
    int Visible = 0;
    std::vector<int> ShortText;
    std::vector<unsigned char> Nullable;   // per column, as described
    uint64_t BlobsOpened = 0;   // blobs read through the blob interface
    std::string ErrorText;
    long ErrorCode = 0;
    std::string SqlState;   // SQLSTATE of the last captured error
    bool TransactionUsed = false;
    // The attachment's TCP socket, found when it was made (the client does
    // not name it); -1 when it could not be told apart.
    int Socket = -1;

    // Per column: the text of the current value (its buffer reused from row to
    // row) and whether it has been made for the current row, so that a blob is
    // read once per row however often its text is asked for.
    std::vector<std::string> texts;
    std::vector<unsigned char> textReady;

    FbSession() = default;
    ~FbSession();
    FbSession(const FbSession&) = delete;
    FbSession& operator=(const FbSession&) = delete;
};

using FbSessionPtr = std::unique_ptr<FbSession>;

// The database parameter block: version 1, the item that declares its texts
// and the database text UTF-8, user name and password in UTF-8
// (utf8FromProgramText), the character set item when one is given (an empty
// text too), and the connect timeout. Each item carries its length in one
// byte; an item longer than 255 bytes gives nullopt and the reason in `why`.
std::optional<std::string> buildDpb(std::string_view user, std::string_view password,
                                    const std::optional<std::string>& charSet, int timeoutSeconds,
                                    std::string& why);

// A database text names the server: host (a name or address, optionally with
// Firebird's "/port"), a colon and the path on the server. Without a host the
// client library would open the file inside this process, past the server and
// its password check; such a text gives the reason it is refused.
std::optional<std::string> refuseLocalDatabaseText(std::string_view dtb);

// Creates the session and attaches to `dtb` (sent in UTF-8, see buildDpb);
// the attachment's socket gets keepalive probing (socket_liveness.h). On
// failure writes the "fb.log" line and returns -1 with `errorText`/`errorCode`
// set and no session.
int FBCONNECT(const std::string& dtb, const std::string& user, const std::string& password,
              const std::optional<std::string>& charSet, FbSessionPtr& out, std::string* errorText = nullptr,
              long* errorCode = nullptr);
std::string FBVERSION(FbSession& s);
// Asks the server to stop the operation running on attachment `db`, from any
// thread (fb_cancel_operation); 0 when the request was sent.
int FBCANCEL(isc_db_handle db);
// A round trip that every attachment answers (SELECT 1 FROM RDB$DATABASE);
// 0 when it was answered, else -1 (captured).
int FBCHECK(FbSession& s);
int FBBEGINTRANSACTION(FbSession& s);
int FBROLLBACKTRANSACTION(FbSession& s);
int FBEXECUTE(FbSession& s, const std::string& statement, int dialect);
int FBEXECUTEIMMEDIATE(FbSession& s, const std::string& statement, int dialect);
int FBNUMRESULTCOLS(FbSession* s, int& count);
int FBDESCRIBECOL(FbSession* s, int col, FbColumnInfo& info);
// 0 a row was fetched, 100 end of the result, -1 a failed fetch (captured)
// or no session.
int FBFETCH(FbSession* s);

// The text of column p (1-based) of the current row, and whether it is NULL.
// -1 when reading a blob failed (captured), -2 for a type without a text form
// (logged).
int FBCOLUMNTEXT(FbSession& s, int p, std::string_view& text, bool& isNull);

// The value of column p (1-based) of the current row as an export cell:
// numbers, dates, timestamps, times and booleans straight from the column's
// buffer (fbBinaryCell), every other value as FBCOLUMNTEXT's text (a view
// into the buffers, valid until the next fetch), NULL as an empty text.
// Returns FBCOLUMNTEXT's status; the cell is an empty text when it fails.
int FBCOLUMNCELL(FbSession& s, int p, CellValue& cell);

// Converts the value of the column a description names into `out` (empty
// for position 0); `coercedLogical` is set for a logical made from a value
// other than 0, 1 or empty. Returns FBCOLUMNTEXT's status.
int FBCOLUMNVALUE(FbSession& s, const ColumnDescription& d, Value& out, bool& coercedLogical);

// Per description: values other than 0, 1 and empty turned into logicals.
// Converts the current row into `row` (sized to the descriptions); -1 when
// reading a blob failed (the remaining entries stay empty).
int FBLINEPROCESSED(FbSession* s, int bufferSize, const ColumnList& fields, bool queryOnly, int systemId,
                    bool translate, List& row);
std::string FBERROR(FbSession* s, long& code);
// Commits, detaches and frees the session (also after a failed commit).
int FBCLOSE(FbSessionPtr& s);

// Records the failed client call whose status is in s.Status and rolls the
// open transaction back. `step` names the failing step.
void FbCaptureError(FbSession& s, std::string_view step);

// The client's text of every message of a status vector, joined by "; ".
std::string firebirdStatusText(const ISC_STATUS* status);

// Converts one value text by the description's value class into `out`.
void convertFirebirdValue(std::string_view text, bool isNull, const ColumnDescription& d, Value& out,
                          bool& coercedLogical);

}  // namespace pelorix
