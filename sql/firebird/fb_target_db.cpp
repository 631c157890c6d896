// The product table of the server names a Firebird client reports: the
// session's system id and target name from cSystemName_ and cSystemVers_.
#include "sql/firebird/firebird_backend.h"
#include "sql/firebird/sr_firebird.h"

namespace pelorix {

namespace {
// The search is case-sensitive, so names are tested in their upper-case copy; the version is
// tested as reported.
bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
}  // namespace

// The first match decides, so narrower tests must stand before wider ones. A name with MICROSOFT
// SQL SERVER gives 2 when the version holds "6.5" and 3 otherwise; moved below the SYBASE line,
// whose "SQL SERVER" it also contains, it would give 5.
void SR_FIREBIRD::DetectTargetDb() {
    const std::string n = upperAscii(cSystemName_);
    const std::string& v = cSystemVers_;
    nSystemID_ = 0;
    if (has(n, "ORACLE")) nSystemID_ = 1;
    else if (has(n, "MICROSOFT") && has(n, "SQL") && has(n, "SERVER") && has(v, "6.5")) nSystemID_ = 2;
    else if (has(n, "MICROSOFT SQL SERVER")) nSystemID_ = 3;
    else if (has(n, "MICROSOFT") && has(n, "SQL") && has(n, "SERVER") && (has(v, "7.0") || has(v, "8.0")))
        nSystemID_ = 3;
    else if (has(n, "ANYWHERE")) nSystemID_ = 4;
    else if (has(n, "SYBASE") || has(n, "SQL SERVER")) nSystemID_ = 5;
    else if (has(n, "ACCESS")) nSystemID_ = 6;
    else if (has(n, "INGRES")) nSystemID_ = 7;
    else if (has(n, "SQLBASE")) nSystemID_ = 8;
    else if (has(n, "INFORMIX")) nSystemID_ = 10;
    else if (has(n, "ADABAS")) {
        nSystemID_ = 9;
        lComments = false;
    } else if (has(n, "POSTGRESQL")) nSystemID_ = 13;
    else if (has(n, "DB2") || has(n, "SQLDS/VM")) {
        nSystemID_ = 11;
        lComments = false;
        // This changes the member only: n is a copy made before, which is why the last line tests
        // the version again to set cTargetDB_.
        if (has(v, "05.03")) cSystemName_ = "DB2/400";
    } else if (has(n, "MYSQL") && trim(v).substr(0, 3) >= "4.1") nSystemID_ = 12;
    else if (has(n, "FIREBIRD") || has(n, "INTERBASE")) nSystemID_ = kFirebirdBackend.systemId;
    else if (has(n, "INTERSYSTEMS CACHE")) {
        nSystemID_ = 15;
        lComments = false;
    } else if (has(n, "OTERRO")) {
        nSystemID_ = 16;
        lComments = false;
    } else if (has(n, "PERVASIVE.SQL")) {
        nSystemID_ = 17;
        lComments = false;
    } else {
        lComments = false;
        // A query-only session accepts an unknown server and goes on with system id 0.
        if (!lQueryOnly) RuntimeErr({}, "Unsupported database : " + n + " " + v);
    }
    // Apart from the DB2/400 case the target name is the whole upper-cased system name, not a
    // short product name.
    cTargetDB_ = nSystemID_ == 11 && has(v, "05.03") ? std::string("DB2/400") : n;
}

}  // namespace pelorix
