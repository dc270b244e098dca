// Creates the demo database the program is bound to by default: an OldTable of a few hundred
// goods, some named in Russian, a few without a price, and no NewTable. An existing file is left
// exactly as it is.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "make_demo_database: %s\n", error ? error : "unknown error");
  sqlite3_free(error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_database <path of the database>\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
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
  constexpr int kGoodsCount = sizeof kGoods / sizeof *kGoods;
  constexpr int kSizesCount = sizeof kSizes / sizeof *kSizes;
  for (int id = 1; ok && id <= 300; ++id) {
    const std::string name =
        std::string(kGoods[(id - 1) % kGoodsCount]) + ", " + kSizes[(id * 7) % kSizesCount];
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (id % 37 == 0) {
      sqlite3_bind_null(insert, 3);
    } else {
      sqlite3_bind_double(insert, 3, ((id * 7919) % 90000 + 99) / 100.0);  // whole cents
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
