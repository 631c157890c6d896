// SR_FIREBIRD: the connection class for Firebird servers. The client layer's
// header (and so <ibase.h>) stays inside this folder.
#pragma once

#include "sql/connection.h"

#include <memory>
#include <string>

namespace pelorix {

struct FbSession;

struct FbColumnInfo;

class SR_FIREBIRD : public SR_CONNECTION {
public:
    SR_FIREBIRD();
    ~SR_FIREBIRD() override;

    std::string ClassName() const override { return "SR_FIREBIRD"; }
    // No page chosen: text arrives in the connection's character set, which
    // the table then declares when a code page has it (WIN1251, DOS850, ...;
    // none for the others). A page chosen: the table's statement runs on an
    // attachment that speaks UTF8 (the connection itself when its set is
    // UTF8, else a second one made for it), and its texts are converted into
    // the page here, a field of n characters n bytes, what the page lacks
    // "?" and counted. Columns of set NONE or OCTETS keep their bytes.
    TextDelivery DeliverTextIn(const CodePage* chosen, bool statementAsGiven) override;

    void ConnectRaw(const ConnectArgs& args, const std::string& trimmedConnString) override;
    int End() override;
    std::string LastError() override;
    // Commits retaining when a statement ran in the open transaction, else
    // commits and starts a new one (the no-log flag does not apply here).
    int Commit(bool noLog = false) override;
    int RollBack() override;
    ColumnList IniFields(bool reselect, const std::string& table = "", const std::string& statement = "",
                         bool loadCache = false, const std::string& where = "", const std::string& recnoName = "",
                         const std::string& deletedName = "") override;
    int ExecuteRaw(const std::string& statement) override;
    int FetchRaw(bool translate, const ColumnList& fields) override;
    // The value of one column of the current row, converted when first asked for.
    const Value& FieldGet(int col, const ColumnList& fields, bool translate = true) override;
    List Getline(const ColumnList& fields, bool translate = true, List* row = nullptr) override;
    // The row's values as cells: numbers, dates and times in binary form
    // from the client's buffers, texts as views into them (FBCOLUMNCELL).
    std::span<const CellValue> RowValues(std::span<const size_t> columns, ExportCounts& counts) override;

    // nSystemID and cTargetDB from the server's name and version
    // (cSystemName, cSystemVers); an unknown server is refused.
    void DetectTargetDb();

    std::string CatalogStatement(const std::string& owner) const override;
    // Firebird keeps one transaction open from connect on; the session only commits.
    void PrepareSession(SR_CONNECTION& main, bool isMain, const std::string& owner) override;
    ManagementTypes MgmntTypes() const override { return {"BLOB SUB_TYPE TEXT", "DECIMAL(12)", "DECIMAL(8)"}; }
    ClientStatus LastClientStatus() const override;
    // The cancel is fb_cancel_operation on the attachment; the cut shuts its
    // socket when the attach found it.
    SessionInterrupts Interrupts() override;

    // The type letter and field length of a type code this backend reports.
    std::string SQLType(int code) const;
    int SQLLen(int code, int length, int& decimals) const;

    // The converted values of the current row (each made on its first FieldGet).
    List aCurrLine;

protected:
    bool CheckSession() override;

private:
    [[noreturn]] void valueUnreadable();
    void resetLine(size_t columns);
    // Makes the attachment in UTF8 (true) or the connection's own the one
    // statements run on; the UTF8 one is attached when first wanted. Empty
    // when it is in use, else why it could not be.
    std::string useAttachment(bool utf8);
    // A column of the current result described for text in textPage_.
    void toPageField(ColumnDescription& d, const FbColumnInfo& info, size_t k);

    std::unique_ptr<FbSession> session_;  // the attachment statements run on
    std::unique_ptr<FbSession> parked_;   // the other one, when it was made
    bool utf8Active_ = false;             // session_ is the UTF8 attachment made for a chosen page
    // The page the next statement's texts go into (set by DeliverTextIn for
    // that statement only), and that of the current result (nullptr: as they come).
    const CodePage* nextPage_ = nullptr;
    // The next statement is the user's own query for a table file: any
    // statement that leads to rows (WITH, a parenthesis) is read as one.
    bool nextAsGiven_ = false;
    const CodePage* textPage_ = nullptr;
    std::vector<unsigned char> pageText_;     // per column: its texts are converted into textPage_
    std::vector<std::string> rowBuffers_;     // per column, its converted text
    std::vector<unsigned char> converted_;  // per entry of aCurrLine, for the current row
    bool lineConverted_ = false;            // a value of the current row was converted into aCurrLine
    std::vector<CellValue> cells_;
    std::string connectError_;
};

}  // namespace pelorix
