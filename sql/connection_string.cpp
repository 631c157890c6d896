/*
 * Writes connection strings and reads them back into ConnectionParams. hostConnectionString joins
 * items made by connectionItem, which encloses each value through braceValue;
 * parseConnectionString walks the text once from left to right, undoes the braces and sorts values
 * into fields by key. The user, password and database given to hostConnectionString therefore come
 * back unchanged, whatever characters they hold. The functions share no state and need no order of
 * calls.
 */
#include "sql/connection_string.h"

#include "base/value.h"
#include "sql/numeric_text.h"

#include <limits>

namespace pelorix {

namespace {

// A fraction is cut towards zero. A double at or beyond 9.2e18 either way, just inside the type's
// limit of about 9.22e18, becomes the largest or smallest value, because casting a double out of
// range is undefined. The negated test also catches NaN, which gives the smallest value.
long long numberOf(std::string_view v) {
    Number n = numericFromText(v, 0, 0);
    if (n.isInteger) return n.i;
    if (!(n.d > -9.2e18 && n.d < 9.2e18)) return n.d > 0 ? std::numeric_limits<long long>::max()
                                                          : std::numeric_limits<long long>::min();
    return static_cast<long long>(n.d);
}

}  // namespace

bool isYesText(std::string_view value) {
    // A search for an empty text succeeds at position 0, so it is ruled out first.
    if (value.empty()) return false;
    // The value is looked for in the list, not the reverse: "true" is found, "YES" and "1" are
    // not.
    return std::string_view("Y,S,TRUE").find(upperAscii(value)) != std::string_view::npos;
}

std::string braceValue(std::string_view value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        // "a}b" becomes "{a}}b}"; undoubled, the inner brace would end the value when it is
        // parsed.
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

std::string connectionItem(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + braceValue(value);
}

std::string hostConnectionString(std::string_view hostKey, std::string_view host, std::string_view user,
                                 std::string_view password, std::string_view database, std::string_view port) {
    return connectionItem(hostKey, host) + ";" + connectionItem("UID", user) + ";" + connectionItem("PWD", password) +
           ";" + connectionItem("DTB", database) + ";" + connectionItem("PRT", port);
}

ConnectionParams parseConnectionString(std::string_view text) {
    ConnectionParams p;
    size_t start = 0;
    // start equals the size for an empty text or after a final ";": that pass sees an empty item
    // and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const size_t eqAt = text.substr(start, end - start).find('=');
        std::string value;
        std::string_view keyPart;
        if (eqAt != std::string_view::npos && start + eqAt + 1 < text.size() && text[start + eqAt + 1] == '{') {
            // KEY={value}: everything up to the closing brace is the value,
            // ";" and "=" included; "}}" stands for one "}". Anything after
            // the closing brace up to the next ";" is ignored.
            keyPart = text.substr(start, eqAt);
            // In "PWD={a;b}}c}" eqAt is 3, so k starts at 5, behind the brace, and the value
            // becomes "a;b}c".
            size_t k = start + eqAt + 2;
            for (; k < text.size(); ++k) {
                if (text[k] == '}') {
                    if (k + 1 < text.size() && text[k + 1] == '}') {
                        value += '}';
                        ++k;
                        continue;
                    }
                    break;
                }
                value += text[k];
            }
            // The end found above may be a ";" inside the braces, so the search is repeated from
            // the closing brace.
            end = k < text.size() ? text.find(';', k) : text.size();
            if (end == std::string_view::npos) end = text.size();
        } else {
            std::string_view item = text.substr(start, end - start);
            if (trim(item).empty()) {
                start = end + 1;
                if (end == text.size()) break;
                continue;
            }
            keyPart = item.substr(0, eqAt);
            // The value is everything up to a second "=", exactly as written.
            if (eqAt != std::string_view::npos) {
                std::string_view rest = item.substr(eqAt + 1);
                value = std::string(rest.substr(0, rest.find('=')));
            }
        }
        start = end + 1;
        std::string key = upperAscii(trim(keyPart));
        // Trim also tabs around the key.
        while (!key.empty() && (key.back() == '\t' || key.back() == '\r' || key.back() == '\n')) key.pop_back();
        while (!key.empty() && (key.front() == '\t' || key.front() == '\r' || key.front() == '\n')) key.erase(0, 1);

        if (key == "UID" || key == "UIID" || key == "USR") p.user += value;
        else if (key == "PWD") p.password += value;
        else if (key == "DSN") p.dsn += value;
        else if (key == "DBS") p.dbs += value;
        else if (key == "HST" || key == "OCI" || key == "MYSQL" || key == "PGS" || key == "SERVER") p.host += value;
        else if (key == "PRT") p.port = numberOf(value);
        else if (key == "DRV" || key == "DRIVER") p.drv += value;
        else if (key == "CHARSET") p.charSet = value;
        else if (key == "AUTOCOMMIT") p.autoCommit = numberOf(value);
        else if (key == "DTB" || key == "FB" || key == "FIREBIRD" || key == "IB" || key == "TNS" || key == "DATABASE")
            p.dtb += value;
        else if (key == "TABLESPACE_DATA") p.tablespaceData = value;
        else if (key == "TABLESPACE_INDEX") p.tablespaceIndex = value;
        else if (key == "TABLESPACE_LOB") p.tablespaceLob = value;
        else if (key == "CLUSTER") p.cluster = isYesText(value);
        else if (key == "OWNER") {
            // An empty OWNER still sets p.owner, to "", which differs from no OWNER at all; "dbo"
            // becomes "dbo.".
            std::string o = value;
            if (!o.empty() && o.back() != '.') o += '.';
            p.owner = o;
        } else if (key == "NETWORK" || key == "LIBRARY" || key == "NETLIBRARY") p.netLibrary = value;
        if (end == text.size()) break;
    }
    return p;
}

}  // namespace pelorix
