// The catalog listing: the tables of the connected database.
#include "sql/connection.h"
#include "sql/connection_slots.h"

namespace pelorix {

std::vector<CatalogTable> SR_CONNECTION::ListCatTablesExact(std::optional<std::string> ownerArg) {
    std::string owner = ownerArg.value_or("");
    if (owner.empty()) {
        // An omitted or empty owner is taken from the connection SR_GETCNN returns, even when that
        // is not this object; the object's own cOwner serves only when the call returns null.
        SR_CONNECTION* active = SR_GETCNN();
        owner = active != nullptr ? active->cOwner : cOwner;
    }
    // Exactly one trailing dot is dropped, so "sales." is looked up as "sales".
    if (!owner.empty() && owner.back() == '.') owner.pop_back();

    const std::string sql = CatalogStatement(owner);
    std::vector<List> rows;
    // An empty statement means the rows come from DriverCatTables instead of a query.
    if (!sql.empty()) {
        List list;
        ExecArgs a;
        a.raiseOnError = true;
        a.fetch = true;
        a.rows = &list;
        Exec(sql, a);
        for (Value& v : list)
            if (v.isList()) rows.push_back(v.list());
    } else {
        rows = DriverCatTables();
    }

    std::vector<CatalogTable> out;
    out.reserve(rows.size());
    for (const List& row : rows) {
        if (row.empty()) continue;
        // Rows arrive in the program's code page.
        const std::string text = row[0].isText() ? trimRight(row[0].text()) : std::string();
        // Both fields derive from the same right-trimmed text: the first is upper-cased, the
        // second goes through SessionText with its case untouched.
        out.push_back({upperAscii(text), SessionText(text)});
    }
    return out;
}

std::vector<std::string> SR_CONNECTION::ListCatTables(std::optional<std::string> owner) {
    std::vector<std::string> names;
    for (CatalogTable& t : ListCatTablesExact(std::move(owner))) names.push_back(std::move(t.name));
    return names;
}

}  // namespace pelorix
