// Creates the demo data the program is bound to by default: an OldTable of a few hundred goods,
// some named in Russian, a few without a price, and no NewTable. Given a path, in a new SQLite
// database file (an existing file is left exactly as it is); given a postgresql:// URI, in that
// existing server database (where an OldTable already exists, nothing is changed); given a
// mariadb:// address, the same through the program's own engine.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/EngineTable.h"
#include "engine/Exception.h"
#include "engine/dialect/StatementText.h"
#include "engine/postgresql/PostgresAddress.h"

namespace {

constexpr const char* kGoods[] = {
    "Tea, green",      "Coffee beans",     "Чай чёрный",     "Сахар-рафинад",  "Olive oil",
    "Мёд липовый",     "Rye bread",        "Гречка ядрица",  "Cheddar cheese", "Молоко 3,2%",
    "Sparkling water", "Сок яблочный",     "Dark chocolate", "Пельмени",       "Basmati rice",
    "Сметана 20%",     "Orange marmalade", "Кефир",          "Oat flakes",     "Варенье вишнёвое",
};
constexpr const char* kSizes[] = {
    "100 g",           "250 g", "500 g",  "1 kg",  "0,5 л", "1 л",   "2 kg", "pack of 6",
    "упаковка 10 шт.", "350 g", "750 ml", "200 г", "1,5 л", "400 g", "50 g"};

struct Good {
  int id;
  std::string name;
  std::optional<double> price;
};

std::vector<Good> DemoGoods() {
  constexpr int kGoodsCount = sizeof kGoods / sizeof *kGoods;
  constexpr int kSizesCount = sizeof kSizes / sizeof *kSizes;
  std::vector<Good> goods;
  for (int id = 1; id <= 300; ++id) {
    Good good{id,
              std::string(kGoods[(id - 1) % kGoodsCount]) + ", " + kSizes[(id * 7) % kSizesCount],
              std::nullopt};
    if (id % 37 != 0) good.price = ((id * 7919) % 90000 + 99) / 100.0;  // whole cents
    goods.push_back(std::move(good));
  }
  return goods;
}

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "make_demo_database: %s\n", error ? error : "unknown error");
  sqlite3_free(error);
  return false;
}

int MakeSqliteDatabase(const std::filesystem::path& path) {
  if (std::filesystem::exists(path)) return 0;
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path partial = path.string() + ".partial";
  std::filesystem::remove(partial);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(partial.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "make_demo_database: cannot create %s\n", partial.c_str());
    return 1;
  }
  bool ok = Exec(db,
                 "create table OldTable (OldTableID integer primary key, OldTable_Name text, "
                 "Price number)");
  sqlite3_stmt* insert = nullptr;
  ok = ok && Exec(db, "begin") &&
       sqlite3_prepare_v2(db, "insert into OldTable values (?, ?, ?)", -1, &insert, nullptr) ==
           SQLITE_OK;
  for (const Good& good : DemoGoods()) {
    if (!ok) break;
    sqlite3_bind_int(insert, 1, good.id);
    sqlite3_bind_text(insert, 2, good.name.c_str(), -1, SQLITE_TRANSIENT);
    if (good.price) {
      sqlite3_bind_double(insert, 3, *good.price);
    } else {
      sqlite3_bind_null(insert, 3);
    }
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "commit");
  sqlite3_close(db);
  if (!ok) {
    std::filesystem::remove(partial);
    return 1;
  }
  std::filesystem::rename(partial, path);
  return 0;
}

// One transaction: the table appears with all its rows or not at all.
int MakePostgresDatabase(const std::string& address) {
  // As the engine reads the address: any letter case in the scheme, blanks around it, no password.
  PGconn* db = nullptr;
  try {
    const engine::postgresql::ConnectOptions options =
        engine::postgresql::ConnectOptionsFor(engine::Trim(address));
    db = PQconnectdbParams(options.keys(), options.values(), 0);
  } catch (const engine::EngineError& error) {
    std::fprintf(stderr, "make_demo_database: %s\n", error.what());
    return 2;
  }
  const auto fail = [&](const char* what) {
    std::fprintf(stderr, "make_demo_database: %s: %s", what, PQerrorMessage(db));
    PQfinish(db);
    return 1;
  };
  if (PQstatus(db) != CONNECTION_OK) return fail("cannot connect");
  const auto run = [&](const char* sql) {
    PGresult* result = PQexec(db, sql);
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  };
  PGresult* exists = PQexec(db, "select to_regclass('\"OldTable\"') is not null");
  const bool found =
      PQresultStatus(exists) == PGRES_TUPLES_OK && std::string(PQgetvalue(exists, 0, 0)) == "t";
  PQclear(exists);
  if (found) {
    PQfinish(db);
    return 0;
  }
  if (!run("begin") || !run("create table \"OldTable\" (\"OldTableID\" integer primary key, "
                            "\"OldTable_Name\" varchar(255), \"Price\" double precision)")) {
    return fail("cannot create OldTable");
  }
  for (const Good& good : DemoGoods()) {
    const std::string id = std::to_string(good.id);
    const std::string price = good.price ? std::to_string(*good.price) : std::string();
    const char* values[] = {id.c_str(), good.name.c_str(), good.price ? price.c_str() : nullptr};
    PGresult* result = PQexecParams(db, "insert into \"OldTable\" values ($1, $2, $3)", 3, nullptr,
                                    values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) return fail("cannot fill OldTable");
  }
  if (!run("commit")) return fail("cannot commit");
  PQfinish(db);
  return 0;
}

// Through the program's engine, in the program's dialect: one transaction, as above.
int MakeEngineDatabase(const std::string& address) {
  try {
    const std::unique_ptr<engine::Connection> db =
        engine::Open(address, engine::OpenMode::ReadWrite);
    try {
      db->DescribeTable("OldTable");
      return 0;
    } catch (const engine::EngineError& error) {
      if (error.kind() != engine::EngineError::Kind::NoSuchTable) throw;
    }
    db->Execute("begin");
    db->Execute(
        "create table OldTable (OldTableID integer primary key, OldTable_Name text(255), "
        "Price float)");
    const std::unique_ptr<engine::Statement> insert =
        db->Prepare("insert into OldTable values (?, ?, ?)");
    for (const Good& good : DemoGoods()) {
      insert->Bind(0, engine::Value(good.id));
      insert->Bind(1, engine::Value(good.name));
      insert->Bind(2, good.price ? engine::Value(*good.price) : engine::Value());
      insert->Step();
      insert->Reset();
    }
    db->Execute("commit");
    return 0;
  } catch (const engine::EngineError& error) {
    std::fprintf(stderr, "make_demo_database: %s\n", error.Message().c_str());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: make_demo_database <path of the database | postgresql:// or mariadb:// "
                 "address>\n");
    return 2;
  }
  const std::string target = argv[1];
  // The table of engines says which engine the target is for, as it does for the window.
  if (std::string_view(engine::AddressingFor(target).key) == "postgresql") {
    return MakePostgresDatabase(target);
  }
  if (std::string_view(engine::AddressingFor(target).key) == "mariadb") {
    return MakeEngineDatabase(target);
  }
  return MakeSqliteDatabase(target);
}
