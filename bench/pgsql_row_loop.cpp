// The floor of a PostgreSQL export: a bare loop over libpq that reads every
// row of a query in single-row mode and discards the values.
//
//   pgsql_row_loop CONNINFO QUERY
// Prints the number of rows read; exits 1 when the query fails.
#include <libpq-fe.h>

#include <cstdio>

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
    long rows = 0;
    bool ok = PQsendQuery(c, argv[2]) == 1 && PQsetSingleRowMode(c) == 1;
    while (PGresult* r = PQgetResult(c)) {
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_SINGLE_TUPLE) ++rows;
        else if (st != PGRES_TUPLES_OK) ok = false;
        PQclear(r);
    }
    PQfinish(c);
    std::printf("%ld\n", rows);
    return ok ? 0 : 1;
}
