/*
 * Wraps the opening and closing of work areas so that failures become a result or reach the caller
 * after cleanup.
 */
#include "app/work_area_helpers.h"

#include "base/error.h"
#include "base/value.h"
#include "table/table_ops.h"

namespace pelorix {

void closeAlias(const char* alias) {
    if (SELECT(alias) > 0) {
        // DBCLOSEAREA is given no area and acts on the selected one, so the alias is selected
        // first.
        DBSELECTAREA(alias);
        DBCLOSEAREA();
    }
}

bool openTableQuietly(const std::string& name, const char* alias, bool readOnly, std::string& why) {
    ScopedErrorHandler quiet([&why](const ErrorRecord& rec) {
        why = describe(rec);
        return rec.canDefault ? ErrorAnswer::Default : ErrorAnswer::Break;
    });
    try {
        return DBUSEAREA(true, "DBFCDX", Value(name), alias, false, readOnly);
    } catch (const ErrorBreak& e) {
        why = e.what();
        return false;
    }
}

int runThenCloseAll(const std::function<int()>& command) {
    int rc = 0;
    try {
        rc = command();
    } catch (const ErrorBreak&) {
        try {
            DBCLOSEALL();
        } catch (const ErrorBreak&) {
            // the command's own error is the one reported
        }
        // With the inner handler finished, this rethrows the command's error, not one from
        // closing.
        throw;
    }
    DBCLOSEALL();
    return rc;
}

}  // namespace pelorix
