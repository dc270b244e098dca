/*
 * Builds a SQLite database whose OldTable has an extra Notes column with one very large text
 * value, opens the program's main window on it, and times four user steps in a fixed order: Open /
 * Refresh, Ctrl+A in the upper grid, a key-list copy of the first three rows, and closing the
 * window. Each step must follow the one before it, since the select needs the opened rows and the
 * copy needs the selection. Every step runs through one timing helper that also lets pending
 * events run and repaints the whole window, and a check after each of the first three ends the run
 * when the window does not show what was asked.
 */
#include "HugeValue.h"

#include <sqlite3.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <memory>

#include "Baseline.h"
#include "app/LayoutBinding.h"
#include "app/Main.h"

namespace bench {
namespace {

// Runs statements that return no rows; on failure the run ends with SQLite's message and the first
// 80 characters of the statement.
void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    Fail(std::string(error ? error : "?") + " in " + sql.substr(0, 80));
  }
}

// NewTable gets the program's lower-case column names and no Notes column, so only the three
// shared columns are copied into it.
void MakeDatabase(const std::filesystem::path& path, int rows, std::size_t value_bytes) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot create " + path.string());
  Exec(db,
       "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
       "Price float, Notes text)");
  Exec(db, "create table NewTable (oldtableID integer, oldtable_Name text(40), price float)");
  // One transaction around every insert, so the rows cost one commit rather than one each.
  Exec(db, "begin");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into OldTable values (?, ?, ?, ?)", -1, &insert, nullptr);
  // Words, as a pasted document has them: text shaping costs most on such text.
  std::string huge;
  huge.reserve(value_bytes);
  while (huge.size() < value_bytes) huge += "Lorem ipsum dolor sit amet, съешь ещё этих булок. ";
  // The cut can land inside a multibyte UTF-8 character. The loop drops trailing continuation
  // bytes (10xxxxxx) and the next line drops a lead byte (11xxxxxx) left at the end, so the value
  // stays valid UTF-8 and at most `value_bytes` long. A last character that was whole is dropped
  // as well: for a two-byte character, its second byte goes in the loop and its lead byte here.
  huge.resize(value_bytes);
  while (!huge.empty() && (static_cast<unsigned char>(huge.back()) & 0xC0) == 0x80) huge.pop_back();
  if (!huge.empty() && static_cast<unsigned char>(huge.back()) >= 0xC0) huge.pop_back();
  for (int id = 1; id <= rows; ++id) {
    const std::string name = "Goods " + std::to_string(id);
    // Only id 2 holds the huge value, which puts it among the three first rows that the copy below
    // takes.
    const std::string notes = id == 2 ? huge : "note " + std::to_string(id);
    sqlite3_bind_int(insert, 1, id);
    // SQLITE_TRANSIENT makes SQLite copy the text, since `name` and `notes` are rebuilt on every
    // pass.
    sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, id * 1.25);
    sqlite3_bind_text(insert, 4, notes.data(), static_cast<int>(notes.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "commit");
  sqlite3_close(db);
}

}  // namespace

std::vector<Timing> TimeHugeValue(const std::filesystem::path& path, int rows,
                                  std::size_t value_bytes) {
  MakeDatabase(path, rows, value_bytes);
  std::unique_ptr<TForm1> form;
  try {
    // Any exception from building the form or binding the layout to the database ends the run.
    form =
        std::make_unique<TForm1>(nullptr, BindLayoutToDatabase(StoredMainLayout(), path.string()));
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  form->Show();
  // Lets the first layout and paint happen here, so they are not counted in the open job.
  QCoreApplication::processEvents();
  QWidget* window = form->Widget();

  std::vector<Timing> timings;
  // Runs a job as a click would, lets the views catch up and paints the whole window at once.
  auto time = [&](const char* job, int job_rows, const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    try {
      work();
    } catch (const std::exception& error) {
      Fail(std::string(job) + ": " + error.what());
    }
    QCoreApplication::processEvents();
    // repaint() paints at once rather than queueing an update, so the time includes laying out the
    // visible text of the huge value.
    if (window != nullptr) window->repaint();
    timings.push_back(
        {job, job_rows,
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
  };

  time("huge_open", rows, [&] { form->Bt_OpenClick(nullptr); });
  if (form->ADOQuery1->RecordCount() != rows) Fail("the upper grid does not show every row");
  QWidget* grid = form->DBGrid1->Widget();
  // Key clicks go to the focused widget, so the grid must have focus for Ctrl+A to reach it.
  grid->setFocus();
  time("huge_select", rows, [&] { QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier); });
  TBookmarkList* selection = form->DBGrid1->SelectedRows();
  if (selection->Count() != rows) Fail("Ctrl+A did not select every row");
  // Positions 0 to 2 inclusive, the three rows the check after the copy expects.
  selection->SelectRange(0, 2);
  time("huge_copy_pk", 3, [&] { form->Bt_ClonePKClick(nullptr); });
  if (form->ADOTable2->RecordCount() != 3) Fail("the key-list copy did not copy three rows");
  time("huge_close", rows, [&] {
    form->Close();
    // Processed inside the timed work, so what the close queues counts toward closing.
    QCoreApplication::processEvents();
  });
  return timings;
}

}  // namespace bench
