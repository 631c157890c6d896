/* The true floor of an export from MariaDB: a bare Connector/C loop that
 * streams every row of a table (mysql_use_result + mysql_fetch_row) and
 * discards the values. Built and run by bench/export_vs_peers.sh.
 *
 *   mysql_fetch_floor HOST PORT USER PASSWORD DATABASE TABLE
 */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: %s HOST PORT USER PASSWORD DATABASE TABLE\n", argv[0]);
        return 2;
    }
    MYSQL* m = mysql_init(NULL);
    if (m == NULL) return 1;
    /* The same connection character set as the export. */
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
    if (!mysql_real_connect(m, argv[1], argv[3], argv[4], argv[5], (unsigned)atoi(argv[2]), NULL, 0)) {
        fprintf(stderr, "%s\n", mysql_error(m));
        return 1;
    }
    char sql[512];
    snprintf(sql, sizeof sql, "select * from `%s`", argv[6]);
    if (mysql_query(m, sql) != 0) {
        fprintf(stderr, "%s\n", mysql_error(m));
        return 1;
    }
    MYSQL_RES* res = mysql_use_result(m);
    if (res == NULL) return 1;
    unsigned long long rows = 0;
    while (mysql_fetch_row(res) != NULL) ++rows;
    const int failed = mysql_errno(m) != 0;
    mysql_free_result(res);
    mysql_close(m);
    printf("%llu\n", rows);
    return failed;
}
