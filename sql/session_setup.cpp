/*
 * Brings a database session up to the current layout of the SR_MGMNT tables, loads two caches from
 * the database and offers small helpers to run statements. SR_SETENVSQLKIT prepares the session,
 * reads the stored version text and runs each upgrade step whose version is higher, then stores
 * the result in the connection. Statements that may fail, such as dropping a table that does not
 * exist, go through runQ, and those the setup depends on through runE. A Commit follows nearly
 * every statement, so a failed one does not spoil the transaction of the next.
 */
#include "sql/session_setup.h"

#include "base/day_number.h"
#include "sql/connection_slots.h"

#include <fmt/format.h>
#include <map>

namespace pelorix {

namespace {

void runE(SR_CONNECTION& c, const std::string& sql) { sessionExec(c, sql, true); }
void runQ(SR_CONNECTION& c, const std::string& sql) { sessionExec(c, sql, false); }
ExecResult rowsQ(SR_CONNECTION& c, const std::string& sql, List& rows) { return sessionQuery(c, sql, rows); }

// The owner prefix of the management tables for statements on `c`: the
// tools-owner setting of the wider SQL machinery is empty here, so the active
// connection's owner applies, quoted as an identifier of `c`'s server and
// followed by "." ("" when there is no owner).
std::string ownerPrefix(const SR_CONNECTION& c) {
    SR_CONNECTION* active = SR_GETCNN();
    std::string owner = active != nullptr ? active->cOwner : std::string();
    // Quoting would otherwise take a trailing dot into the identifier: both "app" and "app." have
    // to end as the quoted app followed by one dot.
    if (!owner.empty() && owner.back() == '.') owner.pop_back();
    return owner.empty() ? std::string() : c.QuoteIdentifier(owner) + ".";
}

// One management table with its indexes. The definition must begin with the same text as name,
// because CREATE TABLE uses the definition and CREATE INDEX ... ON uses name.
struct TableDef {
    const char* name;
    std::string definition;                   // after "CREATE TABLE " + owner
    std::vector<std::pair<const char*, const char*>> indexes;  // name, columns
};

TableDef mgmntIndexes() {
    return {"SR_MGMNTINDEXES",
            "SR_MGMNTINDEXES (TABLE_ CHAR(50), SIGNATURE_ CHAR(20), IDXNAME_ CHAR(64), PHIS_NAME_ CHAR(64), IDXKEY_ "
            "VARCHAR(254), IDXFOR_ VARCHAR(254), IDXCOL_ CHAR(3), TAG_ CHAR(30), TAGNUM_ CHAR(6) )",
            {{"SR_MGMNTINDEX01", "TABLE_"}, {"SR_MGMNTINDEX02", "IDXNAME_"}}};
}
TableDef mgmntTables() {
    return {"SR_MGMNTTABLES",
            "SR_MGMNTTABLES (TABLE_ CHAR(50), SIGNATURE_ CHAR(20), CREATED_ CHAR(20), TYPE_ CHAR(30), REGINFO_ "
            "CHAR(15))",
            {{"SR_MGMNTTABLES01", "TABLE_"}}};
}
TableDef mgmntConstraints() {
    return {"SR_MGMNTCONSTRAINTS",
            "SR_MGMNTCONSTRAINTS ( SOURCETABLE_ CHAR(50), TARGETTABLE_ CHAR(50), CONSTRNAME_ CHAR(50), CONSTRTYPE_ "
            "CHAR(2) )",
            {{"SR_MGMNTCONSTRAINTS01", "SOURCETABLE_, CONSTRNAME_"}}};
}
TableDef mgmntConstrSrcCols() {
    return {"SR_MGMNTCONSTRSRCCOLS",
            "SR_MGMNTCONSTRSRCCOLS ( SOURCETABLE_ CHAR(50), CONSTRNAME_ CHAR(50), ORDER_ CHAR(02), SOURCECOLUMN_ "
            "CHAR(50) )",
            {{"SR_MGMNTCONSTRSRCCOLS01", "SOURCETABLE_, CONSTRNAME_, ORDER_"}}};
}
TableDef mgmntConstrTgtCols() {
    return {"SR_MGMNTCONSTRTGTCOLS",
            "SR_MGMNTCONSTRTGTCOLS ( SOURCETABLE_ CHAR(50), CONSTRNAME_ CHAR(50), ORDER_ CHAR(02), TARGETCOLUMN_ "
            "CHAR(50) )",
            {{"SR_MGMNTCONSTRTGTCOLS01", "SOURCETABLE_, CONSTRNAME_, ORDER_"}}};
}
// LOCK_ is UNIQUE, so the server refuses a second row for the same lock text. The type of SPID_
// differs by server and comes from the connection's ManagementTypes.
TableDef mgmntLocks(const ManagementTypes& types) {
    return {"SR_MGMNTLOCKS",
            "SR_MGMNTLOCKS (LOCK_ CHAR(250) NOT NULL UNIQUE, WSID_ CHAR(250) NOT NULL, SPID_ " + types.processId +
                ", LOGIN_TIME_ TIMESTAMP )",
            {{"SR_MGMNTLOCKS01", "LOCK_, WSID_"}, {"SR_MGMNTLOCKS02", "WSID_, LOCK_"}, {"SR_MGMNTLOCKS03", "SPID_"}}};
}
TableDef mgmntLang() {
    return {"SR_MGMNTLANG",
            "SR_MGMNTLANG ( TABLE_ CHAR(50), COLUMN_ CHAR(50), TYPE_ CHAR(1), LEN_ CHAR(8), DEC_ CHAR(8) )",
            {{"SR_MGMNTLANG01", "TABLE_, COLUMN_"}}};
}

// Where the prefix is left out the index name goes out bare, while the table after ON keeps its
// owner.
std::string indexPrefix(const SR_CONNECTION& c, const std::string& owner) { return c.nSystemID() == 1 ? owner : ""; }

// CREATE TABLE, Commit, then each index followed by Commit (all failures ignored).
void createWithIndexes(SR_CONNECTION& c, const std::string& owner, const TableDef& t) {
    runQ(c, "CREATE TABLE " + owner + t.definition);
    c.Commit();
    for (size_t i = 0; i < t.indexes.size(); ++i) {
        runQ(c, "CREATE INDEX " + indexPrefix(c, owner) + t.indexes[i].first + " ON " + owner + t.name + " ( " +
                    t.indexes[i].second + " )");
        // The last index is left uncommitted, for the caller's next Commit to take. A new caller
        // must therefore commit before it runs anything that may fail.
        if (i + 1 < t.indexes.size()) c.Commit();
    }
}

// The table's rows go with it. On a first setup there is no such table and the failure passes
// unraised, so new and old databases can take the same path.
void dropQ(SR_CONNECTION& c, const std::string& owner, const char* table) {
    runQ(c, "DROP TABLE " + owner + table);
}

// Local time cut to whole seconds: 45296000 ms gives s = 45296 and the text 12:34:56. Blank and
// time take 9 of the 20 characters of SIGNATURE_, which leaves 11 for the date.
std::string signatureNow() {
    int32_t day = 0, millis = 0;
    nowLocal(day, millis);
    int s = millis / 1000;
    return fmt::format("{} {:02}:{:02}:{:02}", ymdFromDay(day), s / 3600, s / 60 % 60, s % 60);
}

std::map<std::string, List>& languageColumns() {
    thread_local std::map<std::string, List> m;  // filled by the thread's own sessions
    return m;
}

}  // namespace

// The outcome is not handed back, so with raiseOnError false the caller cannot tell that the
// statement failed.
void sessionExec(SR_CONNECTION& c, const std::string& sql, bool raiseOnError) {
    ExecArgs a;
    a.raiseOnError = raiseOnError;
    c.Exec(sql, a);
}

// Never asks Exec to raise; callers look at the ExecResult or at whether rows stayed empty.
ExecResult sessionQuery(SR_CONNECTION& c, const std::string& sql, List& rows) {
    ExecArgs a;
    a.raiseOnError = false;
    a.fetch = true;
    a.rows = &rows;
    return c.Exec(sql, a);
}

// Unlike TableDef::definition this is the whole statement, CREATE TABLE included. The owner is put
// in as given, so it must already be quoted and end in a dot, or be empty.
std::string mgmntLogChgDefinition(const ManagementTypes& types, const std::string& owner) {
    const std::string& num = types.counter;
    return fmt::format(
        "CREATE TABLE {}SR_MGMNTLOGCHG ( SPID_ {}, WPID_ {}, TYPE_ CHAR(2), APPUSER_ CHAR(50), TIME_ CHAR(25), "
        "QUERY_ {}, CALLSTACK_ VARCHAR(1000), SITE_ CHAR(20), CONTROL_ CHAR(50), COST_ {} )",
        owner, num, num, types.longText, num);
}

std::string SR_SETENVSQLKIT(SR_CONNECTION& c) {
    const std::string owner = ownerPrefix(c);
    const std::string update = "UPDATE " + owner + "SR_MGMNTVERSION SET VERSION_ = '" + kMgmntVersion + "'";

    c.PrepareSession(c, true, owner);
    if (c.oSqlTransact && c.oSqlTransact->nSystemID() != 0) c.oSqlTransact->PrepareSession(c, false, owner);

    // If the version table is missing the query fails unraised and rows stays empty. The version
    // is then the empty text, which sorts below every step, so the full setup runs.
    List rows;
    rowsQ(c, "SELECT VERSION_, SIGNATURE_ FROM " + owner + "SR_MGMNTVERSION", rows);
    std::string asRead;
    if (!rows.empty() && rows[0].isList() && !rows[0].list().empty() && rows[0].list()[0].isText())
        asRead = rows[0].list()[0].text();
    const std::string v = trim(asRead);

    std::string result;
    // Versions compare as text, character by character, which works while each has the form "MGMNT
    // 1.nn": a "1.100" would sort before "1.50".
    if (v < "MGMNT 1.02") {
        c.Commit();
        dropQ(c, owner, "SR_MGMNTVERSION");
        c.Commit();
        runQ(c, "CREATE TABLE " + owner + "SR_MGMNTVERSION (VERSION_ CHAR(20), SIGNATURE_ CHAR(20))");
        c.Commit();
        // Raised on failure, because the UPDATE in the later steps changes nothing unless this row
        // exists.
        runE(c, "INSERT INTO " + owner + "SR_MGMNTVERSION (VERSION_, SIGNATURE_) VALUES ('" + kMgmntVersion + "', '" +
                    signatureNow() + "')");
        c.Commit();
        dropQ(c, owner, "SR_MGMNTINDEXES");
        c.Commit();
        createWithIndexes(c, owner, mgmntIndexes());
        c.Commit();
        dropQ(c, owner, "SR_MGMNTTABLES");
        c.Commit();
        createWithIndexes(c, owner, mgmntTables());
        c.Commit();
        createWithIndexes(c, owner, mgmntConstraints());
        c.Commit();
        createWithIndexes(c, owner, mgmntConstrSrcCols());
        c.Commit();
        createWithIndexes(c, owner, mgmntConstrTgtCols());
        result = kMgmntVersion;
    } else if (v < "MGMNT 1.03") {
        c.Commit();
        dropQ(c, owner, "SR_MGMNTTABLES");
        c.Commit();
        createWithIndexes(c, owner, mgmntTables());
        c.Commit();
        runE(c, update);
        c.Commit();
        result = kMgmntVersion;
    } else {
        result = asRead;
    }

    // This and the following steps test v, the version first read, which never changes here, so an
    // old database passes through every step above its version. "MGMNT 1.55" gets new lock tables,
    // skips the language table, then gets the constraint tables and the change log.
    if (v < "MGMNT 1.65") {
        c.Commit();
        dropQ(c, owner, "SR_MGMNTLOCKS");
        c.Commit();
        dropQ(c, owner, "SR_MGMNTLTABLES");
        c.Commit();
        createWithIndexes(c, owner, mgmntLocks(c.MgmntTypes()));
        c.Commit();
        runE(c, update);
        c.Commit();
        result = kMgmntVersion;
    }
    if (v < "MGMNT 1.50") {
        c.Commit();
        createWithIndexes(c, owner, mgmntLang());
        c.Commit();
        runE(c, update);
        c.Commit();
        result = kMgmntVersion;
    }
    // Nothing is dropped first: constraint tables that already exist, as after the branch below
    // 1.02, make the CREATE fail quietly and keep their rows.
    if (v < "MGMNT 1.60") {
        c.Commit();
        createWithIndexes(c, owner, mgmntConstraints());
        c.Commit();
        createWithIndexes(c, owner, mgmntConstrSrcCols());
        c.Commit();
        createWithIndexes(c, owner, mgmntConstrTgtCols());
        c.Commit();
        runE(c, update);
        c.Commit();
        result = kMgmntVersion;
    }
    // Writes nothing to the database; a version below 1.67 is also below 1.72, so the next step
    // stores the new version.
    if (v < "MGMNT 1.67") {
        // Statements of other server kinds only.
        result = kMgmntVersion;
    }
    if (v < "MGMNT 1.72") {
        runQ(c, mgmntLogChgDefinition(c.MgmntTypes(), owner));
        c.Commit();
        runE(c, update);
        c.Commit();
        result = kMgmntVersion;
    }
    c.cMgmntVers = result;

    // Multi-language columns, kept for the wider SQL machinery.
    List lang;
    ExecResult r = rowsQ(c, "SELECT TABLE_ , COLUMN_, TYPE_, LEN_, DEC_ FROM " + owner + "SR_MGMNTLANG", lang);
    c.Commit();
    if (r.ok) {
        for (const Value& row : lang) {
            if (!row.isList() || row.list().size() < 2) continue;
            const List& l = row.list();
            // The key is table text followed directly by column text, as read and untrimmed. A
            // later row with the same key replaces the earlier one, and entries from previous
            // calls on this thread stay.
            std::string key = std::string(l[0].isText() ? l[0].text() : "") + std::string(l[1].isText() ? l[1].text() : "");
            languageColumns()[key] = l;
        }
    }
    return result;
}

std::string SR_SETENVMINIMAL(SR_CONNECTION& c) {
    c.PrepareMinimalSession();
    return "0";
}

void SR_RELOADFIELDMODIFIERS(SR_CONNECTION& c) {
    List rows;
    ExecResult r = rowsQ(c,
                         "SELECT FIELD_TABLE, FIELD_NAME, FIELD_TYPE, FIELD_PREC, FIELD_DEC FROM TOP_FIELD WHERE "
                         "FIELD_TYPE != 'X' ORDER BY FIELD_TABLE, FIELD_NAME",
                         rows);
    // On failure the modifiers loaded earlier and nTCCompat keep their values; the Commit ends the
    // transaction the failed query ran in.
    if (r.code != 0) {
        c.Commit();
        return;
    }
    c.aFieldModifier.clear();
    c.aFieldModifier.reserve(10000);
    for (const Value& row : rows) {
        if (!row.isList() || row.list().size() < 5) continue;
        const List& l = row.list();
        std::string table = l[0].isText() ? trim(l[0].text()) : "";
        size_t dot = table.find('.');
        // Drops the part up to the first dot and upper-cases the rest: "dbo.sa1010" becomes
        // "SA1010", while a name without a dot keeps its case.
        if (dot != std::string::npos) table = upperAscii(table.substr(dot + 1));
        List entry{l[1], l[2], l[3], l[4]};
        // Only the last group is compared, which relies on ORDER BY FIELD_TABLE to bring the rows
        // of one table together.
        if (c.aFieldModifier.empty() || c.aFieldModifier.back().first != table) c.aFieldModifier.push_back({table, {}});
        c.aFieldModifier.back().second.push_back(Value(std::move(entry)));
    }
    c.nTCCompat = 2;
}

}  // namespace pelorix
