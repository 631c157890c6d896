#include "sql/firebird/fb_short_blobs.h"

#include "sql/connection.h"
#include "sql/firebird/fb_library.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace pelorix {

namespace {

// Fewer characters than this per column would leave most values to the
// blob path anyway.
constexpr int kFbShortBlobMinChars = 256;

std::string nameOf(const char* text, ISC_SHORT length) {
    return std::string(text, static_cast<size_t>(std::clamp<ISC_SHORT>(length, 0, 32)));
}

std::string trimmedRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool plainSetName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

using TextRow = std::vector<std::optional<std::string>>;

// Runs a query of text columns in the session's transaction with a status of
// its own, so that a failure neither rolls the transaction back nor leaves an
// error behind for the next call to find.
bool readTextRows(FbSession& s, const std::string& sql, unsigned short dialect, std::vector<TextRow>& rows) {
    ISC_STATUS_ARRAY st{};
    FbStatement stmt;
    if (fb().isc_dsql_allocate_statement(st, s.Database.ptr(), stmt.ptr()) != 0) return false;
    FbColumns cols;
    if (fb().isc_dsql_prepare(st, s.Transaction.ptr(), stmt.ptr(), 0, sql.c_str(), dialect, cols.area()) != 0)
        return false;
    if (cols.count() > cols.capacity()) return false;
    cols.bindBuffers();
    if (fb().isc_dsql_execute(st, s.Transaction.ptr(), stmt.ptr(), dialect, nullptr) != 0) return false;
    for (;;) {
        const ISC_STATUS rc = fb().isc_dsql_fetch(st, stmt.ptr(), dialect, cols.area());
        if (rc == 100) return true;
        if (rc != 0) return false;
        TextRow row;
        for (int i = 0; i < cols.count(); ++i) {
            const XSQLVAR& v = cols.at(i);
            if (cols.isNull(i) || fbBaseType(v) != SQL_VARYING) {
                row.emplace_back();
                continue;
            }
            int16_t n = 0;
            std::memcpy(&n, v.sqldata, sizeof n);
            row.emplace_back(std::string(v.sqldata + 2, static_cast<size_t>(std::clamp<int16_t>(n, 0, v.sqllen))));
        }
        rows.push_back(std::move(row));
    }
}

// The set each blob column of a relation is cast to: its character set for
// text blobs, OCTETS for binary ones. Columns of other blob kinds, or whose
// set is not recorded, are left out.
std::optional<std::map<std::string, std::string>> blobCastSets(FbSession& s, const std::string& relation,
                                                               unsigned short dialect) {
    const std::string sql =
        "select trim(rf.rdb$field_name), cast(f.rdb$field_sub_type as varchar(6)), "
        "trim(cs.rdb$character_set_name) "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
        "where rf.rdb$relation_name = " + sqlStringLiteral(relation) + " and f.rdb$field_type = 261";
    std::vector<TextRow> rows;
    if (!readTextRows(s, sql, dialect, rows)) return std::nullopt;
    std::map<std::string, std::string> sets;
    for (const TextRow& r : rows) {
        if (r.size() != 3 || !r[0] || !r[1]) continue;
        if (*r[1] == "0") sets[*r[0]] = "OCTETS";
        else if (*r[1] == "1" && r[2] && plainSetName(*r[2])) sets[*r[0]] = *r[2];
    }
    return sets;
}

}  // namespace

std::optional<FbShortBlobPlan> planShortBlobs(FbSession& s, const std::string& statement, int dialect) {
    struct Candidate {
        int column;
        std::string relation, field, alias;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < s.Columns.count(); ++i) {
        const XSQLVAR& v = s.Columns.at(i);
        if (fbBaseType(v) != SQL_BLOB || (v.sqlsubtype != 0 && v.sqlsubtype != 1)) continue;
        Candidate c{i, trimmedRight(nameOf(v.relname, v.relname_length)),
                    trimmedRight(nameOf(v.sqlname, v.sqlname_length)), nameOf(v.aliasname, v.aliasname_length)};
        if (!c.relation.empty() && !c.field.empty() && !c.alias.empty()) candidates.push_back(std::move(c));
    }
    if (candidates.empty()) return std::nullopt;

    std::map<std::string, std::map<std::string, std::string>> setsByRelation;
    std::vector<std::pair<const Candidate*, std::string>> chosen;
    for (const Candidate& c : candidates) {
        auto found = setsByRelation.find(c.relation);
        if (found == setsByRelation.end()) {
            auto sets = blobCastSets(s, c.relation, static_cast<unsigned short>(dialect));
            if (!sets) return std::nullopt;
            found = setsByRelation.emplace(c.relation, std::move(*sets)).first;
        }
        const auto set = found->second.find(c.field);
        if (set != found->second.end()) chosen.emplace_back(&c, set->second);
    }
    if (chosen.empty()) return std::nullopt;

    const int chars = std::max(kFbShortBlobMinChars, kFbShortBlobChars / static_cast<int>(chosen.size()));
    const std::string width = std::to_string(chars);
    std::vector<std::string> castSet(static_cast<size_t>(s.Columns.count()));
    for (const auto& [c, set] : chosen) castSet[static_cast<size_t>(c->column)] = set;

    // Every column by its name: the blob's id goes only with a long value,
    // since the server spends far more on sending an id than on the text.
    FbShortBlobPlan plan;
    plan.shortColumn.assign(static_cast<size_t>(s.Columns.count()), -1);
    std::string columns, shortTexts;
    int next = s.Columns.count();
    for (int i = 0; i < s.Columns.count(); ++i) {
        const XSQLVAR& v = s.Columns.at(i);
        const std::string alias = nameOf(v.aliasname, v.aliasname_length);
        if (alias.empty()) return std::nullopt;
        const std::string col = "Q." + quotedText(alias, '"');
        if (!columns.empty()) columns += ", ";
        const std::string& set = castSet[static_cast<size_t>(i)];
        if (set.empty()) {
            columns += col;
            continue;
        }
        const std::string isShort = "OCTET_LENGTH(" + col + ") <= " + width;
        columns += "CASE WHEN " + isShort + " THEN NULL ELSE " + col + " END";
        shortTexts += ", CASE WHEN " + isShort + " THEN CAST(" + col + " AS VARCHAR(" + width + ") CHARACTER SET " +
                      set + ") END";
        plan.shortColumn[static_cast<size_t>(i)] = next++;
    }
    // The query on lines of its own, so that a closing comment stays closed.
    plan.statement = "SELECT " + columns + shortTexts + " FROM (\n" + statement + "\n) Q";
    return plan;
}

}  // namespace pelorix
