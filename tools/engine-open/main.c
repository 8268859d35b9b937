// Usage: kto_engine_open <database file> [statement...]
//   Opens the file with the engine's own library and no other lock, as an outside program does, and writes a
//   table into it, or runs the statements given, in order. Prints "wrote" and exits 0 when it could; prints the
//   engine's error and exits 1 when the open was refused, 2 when the write or a statement was.
#include "duckdb.h"

#include <stdio.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: kto_engine_open <database file> [statement...]\n");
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
        const char *fallback[] = {"CREATE TABLE outsider AS SELECT 1 AS x"};
        const char *const *statements = argc > 2 ? (const char *const *)argv + 2 : fallback;
        const int count = argc > 2 ? argc - 2 : 1;
        for (int i = 0; code == 0 && i < count; ++i) {
            if (duckdb_query(connection, statements[i], &result) != DuckDBSuccess) {
                printf("refused: %s\n", duckdb_result_error(&result));
                code = 2;
            }
            duckdb_destroy_result(&result);
        }
        if (code == 0)
            printf("wrote\n");
        duckdb_disconnect(&connection);
    }
    duckdb_close(&database);
    return code;
}
