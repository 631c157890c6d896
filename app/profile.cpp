/*
 * Turns the profile's kind text into backend settings: port and charset defaults, the sorted kind
 * list and the connection string. Lookups go through the descriptors of the SQL layer, so an
 * unknown kind gives an empty result and leaves the profile untouched.
 */
#include "app/profile.h"

#include "sql/connection_factory.h"

#include <algorithm>

namespace pelorix {

namespace {

// Every value is braced by the kind's builder, so that whatever characters
// it holds it reaches the connection unchanged and can neither end its item
// nor add a key.
std::string buildString(const Profile& p, const std::string& password) {
    const BackendDescriptor* kind = kindOfText(p.VTIPO_SQL);
    if (kind == nullptr || kind->connectionString == nullptr) return {};
    // The order is positional: host, port, database, user, password, charset. Swapped text values
    // would still compile.
    return kind->connectionString({p.VHOST, p.VPORTA, p.VDATABASE, p.VUSUARIO, password, p.VCHARSET});
}

}  // namespace

const std::vector<std::string_view>& kindList() {
    // Built once, on the first call.
    static const std::vector<std::string_view> kinds = [] {
        std::vector<std::string_view> list;
        for (const BackendDescriptor* d : serverKinds())
            if (!d->kind.empty()) list.push_back(d->kind);
        std::sort(list.begin(), list.end());
        return list;
    }();
    return kinds;
}

std::string kindListText(std::string_view lastSeparator) {
    const std::vector<std::string_view>& kinds = kindList();
    std::string text;
    for (size_t i = 0; i < kinds.size(); ++i) {
        // With four kinds, i = 1 and 2 add a comma and i = 3 adds lastSeparator; a single kind
        // gets no separator.
        if (i > 0) text += i + 1 == kinds.size() ? lastSeparator : std::string_view(", ");
        text += kinds[i];
    }
    return text;
}

std::optional<KindDefaults> kindDefaults(std::string_view kind) {
    const BackendDescriptor* d = kindOfText(kind);
    if (d == nullptr) return std::nullopt;
    const int connectionType = d->makeConnection != nullptr ? d->connectionType : 0;
    return KindDefaults{d->kind, d->defaultPort, d->filePicker, d->charsetField, d->charsetDefault, connectionType};
}

std::optional<KindDefaults> ATUALIZA_PORTA(Profile& p) {
    const auto row = kindDefaults(p.VTIPO_SQL);
    if (!row) return row;
    p.VPORTA = std::string(row->port);
    // The port is overwritten even if the user typed one, but a kind without a charset field keeps
    // the previous charset.
    if (row->charsetEnabled) p.VCHARSET = std::string(row->charset);
    return row;
}

std::string connectionString(const Profile& p) { return buildString(p, p.VSENHA); }

std::string maskedConnectionString(const Profile& p) {
    // The fixed length hides how long the password is, while an empty one still shows as empty.
    return buildString(p, p.VSENHA.empty() ? "" : "********");
}

}  // namespace pelorix
