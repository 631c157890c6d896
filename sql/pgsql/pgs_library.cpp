/*
 * Fills the PgsLibrary table of function pointers through which the PostgreSQL backend reaches
 * libpq. The loader is handed bindPgs, which takes the required functions in one chain and ends
 * with the optional ones. The finished table is what pq() gives to the rest of the backend.
 */
#include "sql/pgsql/pgs_library.h"

#include "sql/pgsql/pgsql_backend.h"

namespace pelorix {

namespace {

// Returns true whatever it finds, so that it can close the chain in bindPgs without failing the
// load. A pointer not found keeps its nullptr from PgsLibrary, and callers must test it before the
// call.
bool bindOptional(const SharedLibrary& lib, PgsLibrary& f) {
    bindIfPresent(lib, f.PQsslInUse, "PQsslInUse");
    bindIfPresent(lib, f.PQgssEncInUse, "PQgssEncInUse");
    return true;
}

// The chain stops at the first function that cannot be bound, and the load then counts as failed.
// A function added to PgsLibrary needs a bind here too: otherwise its pointer stays null and a
// call through pq() jumps to address zero.
bool bindPgs(const SharedLibrary& lib, PgsLibrary& f, std::string& why) {
    return bind(lib, f.PQconnectdb, "PQconnectdb", why) && bind(lib, f.PQfinish, "PQfinish", why) &&
           bind(lib, f.PQstatus, "PQstatus", why) && bind(lib, f.PQerrorMessage, "PQerrorMessage", why) &&
           bind(lib, f.PQserverVersion, "PQserverVersion", why) &&
           bind(lib, f.PQsetNoticeProcessor, "PQsetNoticeProcessor", why) && bind(lib, f.PQexec, "PQexec", why) &&
           bind(lib, f.PQsendQuery, "PQsendQuery", why) &&
           bind(lib, f.PQsetSingleRowMode, "PQsetSingleRowMode", why) &&
           bind(lib, f.PQgetResult, "PQgetResult", why) && bind(lib, f.PQgetCancel, "PQgetCancel", why) &&
           bind(lib, f.PQcancel, "PQcancel", why) && bind(lib, f.PQfreeCancel, "PQfreeCancel", why) &&
           bind(lib, f.PQclear, "PQclear", why) && bind(lib, f.PQresultStatus, "PQresultStatus", why) &&
           bind(lib, f.PQresStatus, "PQresStatus", why) &&
           bind(lib, f.PQresultErrorField, "PQresultErrorField", why) &&
           bind(lib, f.PQresultErrorMessage, "PQresultErrorMessage", why) &&
           bind(lib, f.PQntuples, "PQntuples", why) && bind(lib, f.PQnfields, "PQnfields", why) &&
           bind(lib, f.PQfname, "PQfname", why) && bind(lib, f.PQftype, "PQftype", why) &&
           bind(lib, f.PQfmod, "PQfmod", why) && bind(lib, f.PQfsize, "PQfsize", why) &&
           bind(lib, f.PQgetvalue, "PQgetvalue", why) && bind(lib, f.PQgetlength, "PQgetlength", why) &&
           bind(lib, f.PQgetisnull, "PQgetisnull", why) && bind(lib, f.PQsocket, "PQsocket", why) &&
           bind(lib, f.PQisBusy, "PQisBusy", why) && bind(lib, f.PQconsumeInput, "PQconsumeInput", why) &&
           bind(lib, f.PQprepare, "PQprepare", why) && bind(lib, f.PQdescribePrepared, "PQdescribePrepared", why) &&
           bind(lib, f.PQgetCopyData, "PQgetCopyData", why) && bind(lib, f.PQfreemem, "PQfreemem", why) &&
           bindOptional(lib, f);
}

}  // namespace

const PgsLibrary* loadPgsLibrary(std::string& why) {
    // Named by the descriptor, which --version reads too.
    const ClientLibraryName& client = kPgsBackend.clientLibrary;
    return ClientLibrary<PgsLibrary>::load(client.file, client.package, bindPgs, why);
}

}  // namespace pelorix
