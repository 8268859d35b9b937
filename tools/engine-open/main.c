// Usage: kto_engine_open <database file>
//   Opens the file with the engine's own library and no other lock, as an outside program does, and writes a
//   table into it. Prints "wrote" and exits 0 when it could; prints the engine's error and exits 1 when the
//   open was refused, 2 when the write was.
#include "duckdb.h"

#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: kto_engine_open <database file>\n");
        return 64;
    }
    duckdb_database database;
    char *error = NULL;
    if (duckdb_open_ext(argv[1], &database, NULL, &error) != DuckDBSuccess) {
        printf("refused: %s\n", error ? error : "(no message)");
        duckdb_free(error);
        return 1;
    }
    duckdb_connection connection;
    duckdb_result result;
    int code = 0;
    if (duckdb_connect(database, &connection) != DuckDBSuccess) {
        printf("refused: no connection\n");
        code = 2;
    } else {
        if (duckdb_query(connection, "CREATE TABLE outsider AS SELECT 1 AS x", &result) == DuckDBSuccess) {
            printf("wrote\n");
        } else {
            printf("refused: %s\n", duckdb_result_error(&result));
            code = 2;
        }
        duckdb_destroy_result(&result);
        duckdb_disconnect(&connection);
    }
    duckdb_close(&database);
    return code;
}
