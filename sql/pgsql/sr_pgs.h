// SR_PGS: the connection class for PostgreSQL servers.
#pragma once

#include "sql/column_put.h"
#include "sql/connection.h"
#include "sql/pgsql/pgs_client.h"

#include <optional>
#include <string>

namespace pelorix {

// The libpq connection text of a connection: host, user, password, database
// and port, each value quoted (in single quotes, a quote or backslash inside
// preceded by a backslash), the port right-aligned in six positions; then the
// session settings every connection uses (connect timeout, UTF8 client
// encoding, DateStyle ISO), and libpq's keepalive settings.
std::string pgsConnectionText(const std::string& host, const std::string& user, const std::string& password,
                              const std::string& database, long long port);

class SR_PGS : public SR_CONNECTION {
public:
    SR_PGS();
    ~SR_PGS() override;

    std::string ClassName() const override { return "SR_PGS"; }

    // PLX_CONNECTRAW.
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
    void StreamInBulk(bool on) override;
    int MoreResults() override { return -1; }
    // The export's way for the row's texts: each as its column's text rule
    // takes it (text converted on the way from the session's UTF-8 to the
    // page DeliverTextIn chose), straight into the column's text put, no
    // cells made.
    void PutRow(char* rec, const RowTarget& target) override;

    // Text arrives in UTF-8, whatever the page: the backend converts it.
    // The table's statement, which comes next, is read by COPY, unless it
    // is the user's own, which runs as given and is streamed.
    TextDelivery DeliverTextIn(const CodePage* chosen, bool statementAsGiven) override;
    // The session is UTF8.
    std::string SessionText(std::string_view programText) const override;
    std::string CatalogStatement(const std::string& owner) const override;
    // pg_class.reltuples of the table the session's search path finds: no
    // cast that could fail and end the session's transaction.
    std::string RowEstimateStatement(std::string_view exactName) const override;
    void PrepareSession(SR_CONNECTION& main, bool isMain, const std::string& owner) override;
    void PrepareMinimalSession() override;
    ManagementTypes MgmntTypes() const override { return {"TEXT", "NUMERIC(12)", "NUMERIC(6)"}; }
    ClientStatus LastClientStatus() const override;
    // The cancel is libpq's cancel request; the cut shuts the session's socket.
    SessionInterrupts Interrupts() override;

    // The converted values of the current row (filled on the first FieldGet).
    List aCurrLine;

protected:
    bool CheckSession() override;

private:
    // How PutRow takes one written column of the result: by the text rule
    // of its description.
    enum class CellKind : uint8_t {
        Text,     // in textPage_ (in the column's row buffer when it had to change)
        Number,   // a number no field holds for NaN and infinities
        Date,     // empty for a date a table file cannot hold
        Logical,  // "1"/"0"
        Other,    // as it came
        Unmapped, // a type without a mapping of its own: as Text, its values counted
    };
    struct CellRule {
        uint32_t column;  // index into aFields
        int source;       // the result's column (0-based)
        CellKind kind;
    };
    // Looks up the rules of the written columns; false when one is not in the result.
    bool PlanCells(std::span<const size_t> columns);
    // Text `t` of a written column as its rule takes it, `ascii` when it is
    // known to hold only ASCII; the changes are counted in `counts`.
    // Inline: it runs once per exported value.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    std::string_view RuleText(CellKind kind, const CellRule& r, std::string_view t, bool ascii, ExportCounts& counts);
    // The written columns taken together: a run of columns of one rule
    // whose texts take one step, or (General) a run whose values each take
    // their own rule and step (memo texts, kept in the order of their
    // columns, and every less usual pair). The row loop then chooses the
    // rule and the step once per run, not once per value.
    enum class RunKind : uint8_t { TextChars, NumberDecimal, OtherDecimal, DateIsoDate, LogicalLogical, OtherChars, General };
    struct PutRun {
        RunKind kind;
        uint32_t begin, end;  // into order_
    };
    // Orders the written columns by run; made once the cell rules are planned.
    void PlanRuns(const RowTarget& target);
    // The current row into `rec`, the text of source column c being
    // valueOf(c), ASCII (known to be so) when asciiOf(c).
    template <class ValueOf, class AsciiOf>
    void PutTexts(ValueOf valueOf, AsciiOf asciiOf, char* rec, const RowTarget& target);
    // One run: its rule K and step S fixed, or each column's own where S
    // is Mismatch (the General run).
    template <CellKind K, TextStep S, class ValueOf, class AsciiOf>
    void PutRunOf(const PutRun& run, ValueOf valueOf, AsciiOf asciiOf, char* rec, const RowTarget& target);
    // Runs a query whose rows go to a table file: described, then read by
    // COPY (query) TO STDOUT, or streamed where COPY cannot give the same.
    void ExecuteForFile(const std::string& statement);

    PgsSessionPtr session_;
    bool lineLoaded_ = false;
    std::vector<std::string> rowBuffers_;  // per column, its text in textPage_
    const CodePage* textPage_ = &cp1252();  // the page of the table being exported
    bool nextForFile_ = false;             // the next statement's rows go to a table file
    bool nextAsGiven_ = false;             // ...and it is the user's own query (statementYieldsRows)
    std::vector<bool> unmapped_;           // per column of the result: its type has no mapping of its own
    std::vector<CellRule> cellRules_;      // per written column, for PutRow (empty: not looked up yet)
    size_t cellSources_ = 0;               // the result columns cellRules_ reads (the greatest source + 1)
    std::vector<uint32_t> order_;          // the plan's columns (and cellRules_'s) run by run
    std::vector<PutRun> runs_;
    const ColumnPlan* runsFor_ = nullptr;  // the plan order_ was made for
};

}  // namespace pelorix
