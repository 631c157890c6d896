// The floor of a PostgreSQL export read by COPY: a bare loop over libpq that
// reads every line of COPY (query) TO STDOUT and discards it.
//
//   pgsql_copy_loop CONNINFO QUERY
// Prints the number of rows read; exits 1 when the query fails.
#include <libpq-fe.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONNINFO QUERY\n", argv[0]);
        return 2;
    }
    PGconn* c = PQconnectdb(argv[1]);
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(c));
        PQfinish(c);
        return 1;
    }
    const std::string copy = std::string("COPY (") + argv[2] + ") TO STDOUT";
    long rows = 0;
    bool ok = false;
    if (PGresult* start = PQexec(c, copy.c_str())) {
        ok = PQresultStatus(start) == PGRES_COPY_OUT;
        PQclear(start);
    }
    if (ok) {
        char* line = nullptr;
        while (PQgetCopyData(c, &line, 0) > 0) {
            ++rows;
            PQfreemem(line);
        }
        while (PGresult* r = PQgetResult(c)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) ok = false;
            PQclear(r);
        }
    }
    if (!ok) std::fprintf(stderr, "%s", PQerrorMessage(c));
    PQfinish(c);
    std::printf("%ld\n", rows);
    return ok ? 0 : 1;
}
