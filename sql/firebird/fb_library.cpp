/*
 * Fills the table of fbclient functions that the rest of the backend calls through fb().
 * loadFbLibrary takes the library's file and package from the backend descriptor and gives them to
 * ClientLibrary together with bindFb, which looks up each function by its exported name. The first
 * successful load also takes over the client's shutdown, before a caller has the table in hand.
 */
#include "sql/firebird/fb_library.h"

#include "sql/firebird/firebird_backend.h"

#include "sql/firebird/fb_process.h"

namespace pelorix {

namespace {

bool bindFb(const SharedLibrary& lib, FbLibrary& f, std::string& why) {
    // The chain stops at the first function that does not bind, so one missing name fails the
    // whole table and later lookups cannot touch `why`.
    return bind(lib, f.isc_attach_database, "isc_attach_database", why) &&
           bind(lib, f.isc_detach_database, "isc_detach_database", why) &&
           bind(lib, f.isc_version, "isc_version", why) &&
           bind(lib, f.isc_start_transaction, "isc_start_transaction", why) &&
           bind(lib, f.isc_commit_transaction, "isc_commit_transaction", why) &&
           bind(lib, f.isc_commit_retaining, "isc_commit_retaining", why) &&
           bind(lib, f.isc_rollback_transaction, "isc_rollback_transaction", why) &&
           bind(lib, f.isc_dsql_allocate_statement, "isc_dsql_allocate_statement", why) &&
           bind(lib, f.isc_dsql_prepare, "isc_dsql_prepare", why) &&
           bind(lib, f.isc_dsql_describe, "isc_dsql_describe", why) &&
           bind(lib, f.isc_dsql_execute, "isc_dsql_execute", why) &&
           bind(lib, f.isc_dsql_execute_immediate, "isc_dsql_execute_immediate", why) &&
           bind(lib, f.isc_dsql_fetch, "isc_dsql_fetch", why) &&
           bind(lib, f.isc_dsql_free_statement, "isc_dsql_free_statement", why) &&
           bind(lib, f.isc_open_blob2, "isc_open_blob2", why) &&
           bind(lib, f.isc_get_segment, "isc_get_segment", why) &&
           bind(lib, f.isc_close_blob, "isc_close_blob", why) &&
           bind(lib, f.isc_cancel_blob, "isc_cancel_blob", why) &&
           bind(lib, f.fb_interpret, "fb_interpret", why) && bind(lib, f.fb_sqlstate, "fb_sqlstate", why) &&
           bind(lib, f.fb_cancel_operation, "fb_cancel_operation", why) &&
           bind(lib, f.fb_shutdown, "fb_shutdown", why) &&
           bind(lib, f.fb_shutdown_callback, "fb_shutdown_callback", why);
}

}  // namespace

const FbLibrary* loadFbLibrary(std::string& why) {
    // Named by the descriptor, which --version reads too.
    const ClientLibraryName& client = kFirebirdBackend.clientLibrary;
    const FbLibrary* f = ClientLibrary<FbLibrary>::load(client.file, client.package, bindFb, why);
    if (f != nullptr) {
        // A local static is initialised once even when several threads arrive together, so the
        // takeover is not repeated on later calls. The comma expression gives the void call a
        // value to initialise with, and the null check above keeps a failed load from using it up.
        [[maybe_unused]] static const bool owned = (takeOverFbShutdown(*f), true);
    }
    return f;
}

}  // namespace pelorix
