// SR_MYSQL: the connection class for MySQL and MariaDB servers.
#pragma once

#include "sql/column_put.h"
#include "sql/connection.h"
#include "sql/mysql/mysql_client.h"

namespace pelorix {

struct ColumnPlan;

// Seconds the server waits for this client to take rows it sends; an export
// writes files while it reads, so the server must not give up on a slow reader.
inline constexpr int kMySqlNetWriteTimeout = 3600;
inline constexpr unsigned long kMySqlMinimumVersion = 40105;

class SR_MYSQL : public SR_CONNECTION {
public:
    SR_MYSQL();
    ~SR_MYSQL() override;

    std::string ClassName() const override { return "SR_MYSQL"; }

    void ConnectRaw(const ConnectArgs& args, const std::string& trimmedConnString) override;
    int End() override;
    std::string LastError() override;
    int Commit(bool noLog = false) override;
    int RollBack() override;
    ColumnList IniFields(bool reselect, const std::string& table = "", const std::string& statement = "",
                         bool loadCache = false, const std::string& where = "", const std::string& recnoName = "",
                         const std::string& deletedName = "") override;
    int ExecuteRaw(const std::string& statement) override;
    void FreeStatement() override;
    int FetchRaw(bool translate, const ColumnList& fields) override;
    const Value& FieldGet(int col, const ColumnList& fields, bool translate = true) override;
    // The export's way for the row's texts, as the server sent them or
    // converted from UTF-8 into the chosen page (see DeliverTextIn): each
    // straight into its column's text put, no cells made; BIT values as
    // numbers into the column's put.
    void PutRow(char* rec, const RowTarget& target) override;
    void StreamInBulk(bool on) override;
    int MoreResults() override { return -1; }
    int KillConnectionID(uint64_t id) override;

    // Every page (1252, the default, too) has its results sent in UTF-8 and
    // converted here, so that every character the page lacks is counted: the
    // server's own conversions (latin1, cp850, cp1251, ...) replace them with
    // "?" unseen. Only the results change (character_set_results, set at the
    // session's first export and kept: what the program asks after an
    // export, the row estimate and the liveness check, reads numbers only);
    // the statements keep latin1, so the catalog's names stay valid in them.
    TextDelivery DeliverTextIn(const CodePage* chosen, bool statementAsGiven) override;
    char IdentifierQuote() const override { return '`'; }
    std::string CatalogStatement(const std::string& owner) const override;
    // information_schema's table_rows: InnoDB's estimate, exact for MyISAM.
    std::string RowEstimateStatement(std::string_view exactName) const override;
    void PrepareSession(SR_CONNECTION& main, bool isMain, const std::string& owner) override;
    void PrepareMinimalSession() override;
    ManagementTypes MgmntTypes() const override { return {"LONGTEXT", "DECIMAL(12)", "DECIMAL(8)"}; }
    ClientStatus LastClientStatus() const override;
    // The cancel is KILL QUERY from a connection of its own; the cut shuts
    // the session's socket.
    SessionInterrupts Interrupts() override;

    // The converted values of the current row (filled on the first FieldGet).
    List aCurrLine;

protected:
    bool CheckSession() override;

private:
    MySqlSessionPtr session_;
    bool lineLoaded_ = false;
    // Where each written column's value comes from and where it goes,
    // worked out on the first PutRow of an export: the row loop then reads
    // nothing else.
    struct PutSource {
        size_t column;  // index into aFields
        int index;      // index into the server's row
        bool bits;      // BIT: the bytes are a number
        bool unmapped;  // the type has no mapping of its own: its values are counted
        bool convert;   // characters in UTF-8: converted into textPage_
        const ColumnPlan* plan;
    };
    // The sources taken together, by kind: a run of puts_ whose values all
    // take the same step, or, last and with the step Mismatch, the general
    // run, whose values each take their own (memo texts, kept in the order
    // of their columns, and the columns with something of their own to do:
    // BIT, unmapped types). The row loop then chooses a step once per run,
    // not once per value.
    struct PutRun {
        TextStep step;
        uint32_t begin, end;
    };
    // False when a column is not in the server's row.
    bool planPuts(const RowTarget& target);
    template <TextStep S>
    void putRunOf(const PutRun& run, const MYSQL_ROW row, const unsigned long* lengths, char* rec,
                  const RowTarget& target);
    void putGeneralRun(const PutRun& run, const MYSQL_ROW row, const unsigned long* lengths, char* rec,
                       const RowTarget& target);
    // The error of a fetch without a result, apart from the fetch (once per row).
#if defined(__GNUC__)
    [[gnu::cold, gnu::noinline]]
#endif
    [[noreturn]] void invalidCursor();
    std::vector<PutSource> puts_;
    std::vector<PutRun> runs_;
    const ColumnPlan* putsFor_ = nullptr;  // the plan puts_ was made for
    // The descriptions of a result sent in UTF-8 as textPage_ holds them:
    // names converted, text lengths in characters.
    void toPageFields();
    std::vector<bool> unmapped_;  // per column of the result: its type has no mapping of its own
    std::vector<bool> characters_;  // per column of the result: its values are characters, not binary
    // The page results are converted into; nullptr while they come in
    // latin1 (code page 1252) from the server.
    const CodePage* textPage_ = nullptr;
    // The next statement is the user's own query for a table file: any
    // statement that leads to rows (WITH, a parenthesis) is read as one.
    bool nextAsGiven_ = false;
    std::vector<std::string> rowBuffers_;  // per column, its text converted
};

}  // namespace pelorix
