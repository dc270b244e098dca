// How close each of the program's jobs comes to what SQLite itself can do.
//
//   recordcopy_bench [rows [jobs]]      (default 100000, every job)
//
// `jobs` is a comma-separated list of the copy jobs to run (copy_psql,copy_insert,copy_pk), for
// profiling one of them; "open" and "select_all" always run, as the copies need them. With
// RECORDCOPY_BENCH_CPU set, each line also gives the CPU seconds of ours and of the baseline,
// which tell the program's own cost from waiting on a busy machine.
//
// Builds an OldTable of `rows` rows in a temporary folder, then runs the program's own window and
// handlers on the offscreen platform ("Open / Refresh", selecting every row, the three copy
// buttons with every row selected) and, in the same run, the same work through the sqlite3 C API
// directly. Prints one line per job:
//
//   job rows ours_s baseline_s ratio peak_mb
//
// and the bytes per row the open view holds beyond the values' own bytes. Exits non-zero when a
// job fails or copies the wrong rows.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/LayoutBinding.h"
#include "app/Main.h"
#include "forms/Application.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// User and system CPU seconds of this process so far.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory since the last reset, in MiB.
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "recordcopy_bench: %s\n", why.c_str());
  std::exit(1);
}

class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Fail("cannot open " + path);
    }
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Database() { sqlite3_close_v2(db_); }
  sqlite3* get() const { return db_; }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      Fail(std::string(error ? error : "?") + " in " + sql.substr(0, 80));
    }
  }
  std::string Scalar(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      Fail(sqlite3_errmsg(db_));
    }
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string RandomName(std::mt19937& random) {
  static const char* const kLatin[] = {"Tea",    "Coffee", "Sugar", "Olive", "Bread",
                                       "Cheese", "Water",  "Juice", "Rice",  "Honey"};
  static const char* const kCyrillic[] = {"Чай", "Кофе", "Сахар", "Мёд", "Хлеб",
                                          "Сыр", "Вода", "Сок",   "Рис", "Гречка"};
  const bool cyrillic = random() % 4 == 0;
  const std::size_t length = 10 + random() % 31;  // characters
  std::string name;
  std::size_t characters = 0;
  while (characters < length) {
    const char* word = cyrillic ? kCyrillic[random() % 10] : kLatin[random() % 10];
    for (const char* c = word; *c != 0 && characters < length;) {
      const int size = (static_cast<unsigned char>(*c) >= 0xC0) ? 2 : 1;
      name.append(c, size);
      c += size;
      ++characters;
    }
    if (characters < length) {
      name += ' ';
      ++characters;
    }
  }
  return name;
}

void BuildOldTable(Database& db, int rows) {
  db.Exec(
      "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
      "Price float)");
  db.Exec("begin");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.get(), "insert into OldTable values (?, ?, ?)", -1, &insert, nullptr);
  std::mt19937 random(42);
  for (int id = 1; id <= rows; ++id) {
    const std::string name = RandomName(random);
    sqlite3_bind_int(insert, 1, id);
    sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, (random() % 100000) / 100.0);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  db.Exec("commit");
}

struct Row {
  std::int64_t id;
  std::string name;
  double price;
};

// The baselines: the same work through the C API.
std::vector<Row> ScanTable(Database& db, const std::string& table) {
  std::vector<Row> rows;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db.get(), ("Select * From " + table).c_str(), -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int64(select, 0),
                    reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                    sqlite3_column_double(select, 2)});
  }
  sqlite3_finalize(select);
  return rows;
}

void RecreateTable(Database& db, const std::string& ddl) {
  db.Exec("drop table if exists NewTable");
  db.Exec(ddl);
}

void InsertRowByRow(Database& db, const std::vector<Row>& rows) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.get(),
                     "Insert Into NewTable (oldtableID, oldtable_Name, price) values (?, ?, ?)", -1,
                     &insert, nullptr);
  for (const Row& row : rows) {
    sqlite3_bind_int64(insert, 1, row.id);
    sqlite3_bind_text(insert, 2, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, row.price);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail(sqlite3_errmsg(db.get()));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

void InsertSelectByKeys(Database& db, const std::vector<Row>& rows) {
  std::string sql =
      "Insert Into NewTable                     \n"
      " Select OldTableID, OldTable_Name, Price \n"
      " From OldTable                           \n"
      " Where OldTableID in (";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) sql += ',';
    sql += std::to_string(rows[i].id);
  }
  sql += ")   \n";
  db.Exec(sql);
}

struct Job {
  std::string name;
  double ours = 0;
  double baseline = 0;
  double peak_mb = 0;
  double ours_cpu = 0;
  double baseline_cpu = 0;
};

void Print(const Job& job, int rows) {
  std::printf("%-12s %8d %9.3f %10.3f %6.2f %8.1f", job.name.c_str(), rows, job.ours, job.baseline,
              job.baseline > 0 ? job.ours / job.baseline : 0.0, job.peak_mb);
  if (std::getenv("RECORDCOPY_BENCH_CPU") != nullptr) {
    std::printf("   cpu %7.3f %7.3f", job.ours_cpu, job.baseline_cpu);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (rows <= 0) Fail("the number of rows must be positive");
  const std::string jobs = argc > 2 ? "," + std::string(argv[2]) + "," : "";
  const auto wanted = [&](const std::string& job) {
    return jobs.empty() || jobs.find("," + job + ",") != std::string::npos;
  };
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  char folder_template[] = "/tmp/recordcopy-bench-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) Fail("cannot create a temporary folder");
  const std::filesystem::path folder = folder_template;
  const std::string path = (folder / "bench.db").string();
  Database db(path);
  BuildOldTable(db, rows);

  int qt_argc = 1;
  char program[] = "recordcopy_bench";
  char* qt_argv[] = {program, nullptr};
  QApplication qt(qt_argc, qt_argv);
  Application->Initialize();
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(nullptr, BindLayoutToDatabase(StoredMainLayout(), path));
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  form->Show();
  // The window is on screen before the first click, as a user sees it: its first layout and
  // paint belong to starting the program, not to the first job.
  QCoreApplication::processEvents();

  // Runs a handler as a click would, then lets the views catch up; any error fails the run.
  auto run = [&](const std::function<void()>& handler) {
    try {
      handler();
    } catch (const std::exception& error) {
      Fail(error.what());
    }
    QCoreApplication::processEvents();
  };
  // Times our job, checks what it did, then times the baseline (when there is none, the job
  // already holds its baseline's times).
  auto measure = [&](Job& job, const std::function<void()>& ours,
                     const std::function<void()>& check, const std::function<void()>& baseline) {
    ResetPeak();
    double cpu = CpuSeconds();
    auto start = Clock::now();
    run(ours);
    job.ours = Seconds(start);
    job.ours_cpu = CpuSeconds() - cpu;
    job.peak_mb = PeakMb();
    check();
    if (baseline) {
      cpu = CpuSeconds();
      start = Clock::now();
      baseline();
      job.baseline = Seconds(start);
      job.baseline_cpu = CpuSeconds() - cpu;
    }
    Print(job, rows);
  };
  std::printf("%-12s %8s %9s %10s %6s %8s\n", "job", "rows", "ours_s", "baseline_s", "ratio",
              "peak_mb");

  // NewTable exists from the start so that "Open / Refresh" opens every view.
  db.Exec("create table NewTable (oldtableID integer, oldtable_Name text(40), price float)");

  std::vector<Row> scanned;
  Job open{"open"};
  // What the open view holds is the heap it adds, less what SQLite adds meanwhile: the handler
  // connects anew, and the connection's page cache and schema belong to the connection, not to
  // the view (they stay when the view closes, and are the same for ten rows as for ten million).
  const std::size_t heap_before = HeapInUse();
  const sqlite3_int64 engine_before = sqlite3_memory_used();
  double held = 0;
  measure(
      open, [&] { form->Bt_OpenClick(nullptr); },
      [&] {
        held = static_cast<double>(HeapInUse() - heap_before) -
               static_cast<double>(sqlite3_memory_used() - engine_before);
        if (form->ADOQuery1->RecordCount() != rows) Fail("the upper grid does not show every row");
      },
      [&] { scanned = ScanTable(db, "OldTable"); });
  std::size_t value_bytes = 0;
  for (const Row& row : scanned) value_bytes += 8 + row.name.size() + 8;

  // Selecting has no counterpart in SQLite: its baseline is opening the view.
  Job select_all{"select_all"};
  select_all.baseline = open.ours;
  select_all.baseline_cpu = open.ours_cpu;
  QWidget* grid = form->DBGrid1->Widget();
  measure(
      select_all, [&] { QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier); },
      [&] {
        if (form->DBGrid1->SelectedRows()->Count() != rows) Fail("Ctrl+A did not select every row");
      },
      nullptr);

  const auto check_copy = [&](const char* job) {
    const std::string copied = db.Scalar(
        "select count(*) from NewTable n join OldTable o on n.oldtableID = o.OldTableID and "
        "n.oldtable_Name = o.OldTable_Name and n.price = o.Price");
    const std::string total = db.Scalar("select count(*) from NewTable");
    if (copied != std::to_string(rows) || total != copied) {
      Fail(std::string(job) + " copied " + total + " rows, " + copied + " of them right");
    }
  };
  std::string ddl;
  auto baseline_ddl = [&] {
    if (ddl.empty()) ddl = db.Scalar("select sql from sqlite_master where name = 'NewTable'");
    return ddl;
  };

  // Every copy, ours and the baseline alike, starts by dropping the NewTable the previous one
  // filled, and then refills the pages that freed. So that the first copy does not alone pay
  // for growing the database file, NewTable holds a former copy before it.
  db.Exec("insert into NewTable select * from OldTable");

  // The lower grid shows NewTable once a copy is done: copy_psql and copy_pk read it back into
  // memory at the end, so their baselines do too (copy_insert's grid holds each row as it posts
  // it, as the baseline holds `scanned`).
  struct Copy {
    const char* name;
    std::function<void()> click;
    void (*fill)(Database&, const std::vector<Row>&);  // the baseline's way of filling NewTable
    bool reads_back;
  };
  const Copy copies[] = {
      {"copy_psql", [&] { form->Bt_ClonePSQLClick(nullptr); }, &InsertRowByRow, true},
      {"copy_insert", [&] { form->Bt_CloneInsertClick(nullptr); }, &InsertRowByRow, false},
      {"copy_pk", [&] { form->Bt_ClonePKClick(nullptr); }, &InsertSelectByKeys, true},
  };
  for (const Copy& copy : copies) {
    if (!wanted(copy.name)) continue;
    Job job{copy.name};
    measure(
        job, copy.click, [&] { check_copy(copy.name); },
        [&] {
          RecreateTable(db, baseline_ddl());
          copy.fill(db, scanned);
          if (copy.reads_back) ScanTable(db, "NewTable");
        });
  }

  std::printf("open view holds %.1f bytes per row beyond the values' own %.1f\n",
              (held - static_cast<double>(value_bytes)) / rows,
              static_cast<double>(value_bytes) / rows);
  form.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
