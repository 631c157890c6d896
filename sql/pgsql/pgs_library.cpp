#include "sql/pgsql/pgs_library.h"

#include "base/shared_library.h"

namespace pelorix {

namespace {

const PgsLibrary kNotLoaded;

struct LoadedPgs {
    SharedLibrary library;
    PgsLibrary functions;
    std::string why;
    bool ok = false;
};

LoadedPgs* loadOnce() {
    // Never freed: unloading a client library under its own threads and
    // exit handlers is not safe.
    auto* l = new LoadedPgs;
    l->library = SharedLibrary::load({"libpq.so.5"}, l->why);
    if (!l->library) return l;
    const SharedLibrary& lib = l->library;
    PgsLibrary& f = l->functions;
    std::string& why = l->why;
    l->ok = bind(lib, f.PQconnectdb, "PQconnectdb", why) && bind(lib, f.PQfinish, "PQfinish", why) &&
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
            bind(lib, f.PQgetisnull, "PQgetisnull", why);
    if (l->ok) pgs_detail::loaded.store(&l->functions, std::memory_order_release);
    return l;
}

const LoadedPgs& loadedOnce() {
    static const LoadedPgs* l = loadOnce();
    return *l;
}

}  // namespace

std::atomic<const PgsLibrary*> pgs_detail::loaded{&kNotLoaded};

const PgsLibrary* loadPgsLibrary(std::string& why) {
    const LoadedPgs& l = loadedOnce();
    why = l.why;
    return l.ok ? &l.functions : nullptr;
}

}  // namespace pelorix
