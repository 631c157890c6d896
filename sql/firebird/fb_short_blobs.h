// Short blobs read with their row.
//
// Over the network every blob costs the client two round trips (open and
// first segment), which makes a table with a text blob column hundreds of
// times slower than one without. A query whose result has blob columns taken
// straight from a table is therefore run wrapped in a derived table that also
// selects, per such column, the value as text when it is short, and the blob
// itself only when it is not:
//
//   SELECT Q."ID", CASE WHEN OCTET_LENGTH(Q."NOTE") <= 4000 THEN NULL ELSE Q."NOTE" END,
//          CASE WHEN OCTET_LENGTH(Q."NOTE") <= 4000
//               THEN CAST(Q."NOTE" AS VARCHAR(4000) CHARACTER SET UTF8) END
//   FROM (<the query>) Q
//
// The cast names the blob's own character set (or OCTETS for binary blobs),
// so the server converts nothing there and the text reaches the client
// converted to the connection's character set exactly as the blob would.
// (Leaving the id out of short rows matters as much as the round trips: the
// server spends about 100 microseconds on every blob id it sends.)
#pragma once

#include "sql/firebird/fb_client.h"

#include <optional>
#include <string>
#include <vector>

namespace pelorix {

// Widest short text per blob column, in characters of the blob's set.
inline constexpr int kFbShortBlobChars = 4000;

struct FbShortBlobPlan {
    std::string statement;        // the wrapped query
    std::vector<int> shortColumn; // per column of the query: its short text column (0-based) or -1
};

// The plan for the query just described in s.Columns, or nothing when no
// column is a blob of a table column (or its character set cannot be
// learned) or a column has no name to be selected by. Looks the character sets up in the system tables; a failure
// there leaves the session's status and transaction as they were.
std::optional<FbShortBlobPlan> planShortBlobs(FbSession& s, const std::string& statement, int dialect);

}  // namespace pelorix
