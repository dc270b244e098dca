// The other process of RunSqlInAnotherProcess: runs the statements, writes SQLite's message on
// failure to standard output, and closes its connection.
//   sql_runner <database> <statements>
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr);
  char* error = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, argv[2], nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::fputs(error != nullptr ? error : sqlite3_errmsg(db), stdout);
    sqlite3_free(error);
  }
  sqlite3_close_v2(db);
  return rc == SQLITE_OK ? 0 : 1;
}
