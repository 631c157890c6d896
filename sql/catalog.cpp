// The catalog listing: the tables of the connected database.
#include "sql/connection.h"
#include "sql/registry.h"

namespace pelorix {

namespace {

std::string quoteLiteral(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out;
}

}  // namespace

std::vector<CatalogTable> SR_CONNECTION::ListCatTablesExact(std::optional<std::string> ownerArg) {
    std::string owner = ownerArg.value_or("");
    if (owner.empty()) {
        SR_CONNECTION* active = SR_GETCNN();
        owner = active != nullptr ? active->cOwner : cOwner;
    }
    if (!owner.empty() && owner.back() == '.') owner.pop_back();
    const std::string o = quoteLiteral(owner);

    std::string sql;
    switch (nSystemID) {
        case 12: sql = "show tables"; break;
        case 13:
            sql = "select tablename from pg_tables where schemaname = '" + (owner.empty() ? std::string("public") : o) +
                  "' order by tablename";
            break;
        case 14:
            sql = owner.empty() ? "select RDB$RELATION_NAME from RDB$RELATIONS where RDB$FLAGS = 1 order by "
                                  "RDB$RELATION_NAME"
                                : "select RDB$RELATION_NAME from RDB$RELATIONS where RDB$FLAGS = 1 AND RDB$OWNER_NAME = '" +
                                      o + "' order by RDB$RELATION_NAME";
            break;
        case 3:
        case 5:
            sql = owner.empty() ? "select name from sysobjects where type = N'U' order by name"
                                : "select name from sysobjects where type = N'U' and user_name(uid) = '" + o +
                                      "' order by name";
            break;
        case 1:
            sql = owner.empty() ? "select table_name from user_tables order by TABLE_NAME"
                                : "select TABLE_NAME from all_tables where owner = '" + o + "' order by TABLE_NAME";
            break;
        default: break;
    }

    std::vector<List> rows;
    if (!sql.empty()) {
        List list;
        ExecArgs a;
        a.raiseOnError = true;
        a.fetch = true;
        a.rows = &list;
        Exec(sql, a);
        for (Value& v : list)
            if (v.isList()) rows.push_back(v.list());
    } else if (nSystemID == 7 || nSystemID == 9 || nSystemID == 11 || nSystemID == 15) {
        rows = DriverCatTables();
    }

    std::vector<CatalogTable> out;
    out.reserve(rows.size());
    for (const List& row : rows) {
        if (row.empty()) continue;
        std::string exact = row[0].isText() ? trimRight(row[0].text()) : std::string();
        out.push_back({upperAscii(exact), exact});
    }
    return out;
}

std::vector<std::string> SR_CONNECTION::ListCatTables(std::optional<std::string> owner) {
    std::vector<std::string> names;
    for (CatalogTable& t : ListCatTablesExact(std::move(owner))) names.push_back(std::move(t.name));
    return names;
}

}  // namespace pelorix
