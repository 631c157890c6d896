// The libpq functions the PostgreSQL backend calls, taken from the client
// library when a PostgreSQL connection is first attempted: a run that never
// talks to PostgreSQL never maps libpq nor what it pulls in (Kerberos, LDAP,
// TLS). Once loaded the library stays for the life of the process; it keeps
// threads and exit handlers of its own.
#pragma once

#include "base/shared_library.h"

#include <libpq-fe.h>

#include <string>

namespace pelorix {

struct PgsLibrary {
    decltype(&::PQconnectdb) PQconnectdb = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQserverVersion) PQserverVersion = nullptr;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
    decltype(&::PQexec) PQexec = nullptr;
    decltype(&::PQsendQuery) PQsendQuery = nullptr;
    decltype(&::PQsetSingleRowMode) PQsetSingleRowMode = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
    decltype(&::PQgetCancel) PQgetCancel = nullptr;
    decltype(&::PQcancel) PQcancel = nullptr;
    decltype(&::PQfreeCancel) PQfreeCancel = nullptr;
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQresStatus) PQresStatus = nullptr;
    decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQnfields) PQnfields = nullptr;
    decltype(&::PQfname) PQfname = nullptr;
    decltype(&::PQftype) PQftype = nullptr;
    decltype(&::PQfmod) PQfmod = nullptr;
    decltype(&::PQfsize) PQfsize = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQgetlength) PQgetlength = nullptr;
    decltype(&::PQgetisnull) PQgetisnull = nullptr;
    decltype(&::PQsocket) PQsocket = nullptr;
    decltype(&::PQisBusy) PQisBusy = nullptr;
    decltype(&::PQconsumeInput) PQconsumeInput = nullptr;
    decltype(&::PQprepare) PQprepare = nullptr;
    decltype(&::PQdescribePrepared) PQdescribePrepared = nullptr;
    decltype(&::PQgetCopyData) PQgetCopyData = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;
    // Optional (libpq 9.5 and 12): without them bulk receiving is not used.
    decltype(&::PQsslInUse) PQsslInUse = nullptr;
    decltype(&::PQgssEncInUse) PQgssEncInUse = nullptr;
};

// Loads libpq on the first call; later calls give the same answer. nullptr
// when it cannot be loaded (or lacks a function), with the system's reason
// in `why`.
const PgsLibrary* loadPgsLibrary(std::string& why);

inline const PgsLibrary& pq() { return ClientLibrary<PgsLibrary>::functions(); }

}  // namespace pelorix
