// SR_FIREBIRD: the connection class for Firebird servers. The client layer's
// header (and so <ibase.h>) stays inside this folder.
#pragma once

#include "sql/connection.h"

#include <memory>
#include <string>

namespace pelorix {

struct FbSession;

class SR_FIREBIRD : public SR_CONNECTION {
public:
    SR_FIREBIRD();
    ~SR_FIREBIRD() override;

    std::string ClassName() const override { return "SR_FIREBIRD"; }
    // Text arrives in the connection's character set, which the table then
    // declares when a code page has it (WIN1251, DOS850, ...; none for the
    // others). A chosen page is taken only when it is that one: the text is
    // not converted here.
    TextDelivery DeliverTextIn(const CodePage* chosen) override;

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

    std::unique_ptr<FbSession> session_;
    std::vector<unsigned char> converted_;  // per entry of aCurrLine, for the current row
    bool lineConverted_ = false;            // a value of the current row was converted into aCurrLine
    std::vector<CellValue> cells_;
    std::string connectError_;
};

}  // namespace pelorix
