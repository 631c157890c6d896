// The fbclient functions the Firebird backend calls, taken from the client
// library when a Firebird connection is first attempted: a run that never
// talks to Firebird never maps fbclient. Once loaded the library stays for
// the life of the process; it keeps threads and exit handlers of its own.
#pragma once

#include "base/shared_library.h"

#include <ibase.h>

#include <string>

namespace pelorix {

struct FbLibrary {
    decltype(&::isc_attach_database) isc_attach_database = nullptr;
    decltype(&::isc_detach_database) isc_detach_database = nullptr;
    decltype(&::isc_version) isc_version = nullptr;
    decltype(&::isc_start_transaction) isc_start_transaction = nullptr;
    decltype(&::isc_commit_transaction) isc_commit_transaction = nullptr;
    decltype(&::isc_commit_retaining) isc_commit_retaining = nullptr;
    decltype(&::isc_rollback_transaction) isc_rollback_transaction = nullptr;
    decltype(&::isc_dsql_allocate_statement) isc_dsql_allocate_statement = nullptr;
    decltype(&::isc_dsql_prepare) isc_dsql_prepare = nullptr;
    decltype(&::isc_dsql_describe) isc_dsql_describe = nullptr;
    decltype(&::isc_dsql_execute) isc_dsql_execute = nullptr;
    decltype(&::isc_dsql_execute_immediate) isc_dsql_execute_immediate = nullptr;
    decltype(&::isc_dsql_fetch) isc_dsql_fetch = nullptr;
    decltype(&::isc_dsql_free_statement) isc_dsql_free_statement = nullptr;
    decltype(&::isc_open_blob2) isc_open_blob2 = nullptr;
    decltype(&::isc_get_segment) isc_get_segment = nullptr;
    decltype(&::isc_close_blob) isc_close_blob = nullptr;
    decltype(&::isc_cancel_blob) isc_cancel_blob = nullptr;
    decltype(&::fb_interpret) fb_interpret = nullptr;
    decltype(&::fb_sqlstate) fb_sqlstate = nullptr;
    decltype(&::fb_cancel_operation) fb_cancel_operation = nullptr;
    decltype(&::fb_shutdown) fb_shutdown = nullptr;
    decltype(&::fb_shutdown_callback) fb_shutdown_callback = nullptr;
};

// Loads fbclient on the first call; later calls give the same answer.
// nullptr when it cannot be loaded (or lacks a function), with the system's
// reason in `why`. Once loaded, the program owns the library's shutdown and
// the signals (fb_process.h).
const FbLibrary* loadFbLibrary(std::string& why);

// The functions of the loaded library. Only for code that holds a handle: a
// handle exists only after loadFbLibrary succeeded.
inline const FbLibrary& fb() { return ClientLibrary<FbLibrary>::functions(); }

}  // namespace pelorix
