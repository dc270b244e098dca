// The window bound to a PostgreSQL database: a server that is down at start-up, a server lost
// between two actions, and a user who may only read.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "AnyEngineAppTest.h"
#include "support/PostgresDatabase.h"
#include "support/SendHook.h"

namespace app_testing {
namespace {

using Rows = std::vector<std::string>;

int GridRows(TDBGrid* grid) {
  return static_cast<QTableView*>(grid->Widget())->model()->rowCount();
}

class PostgresWindowTest : public AnyEngineAppTest {
 protected:
  void SetUp() override { UseEngine(testing_support::Engine::Postgres); }
  testing_support::PostgresDatabase& server() {
    return static_cast<testing_support::PostgresDatabase&>(*database_);
  }
};

// Read to its end, so that no request to stop the statement is on its way afterwards.
int BackendOf(TADOConnection& connection) {
  auto pid = connection.Engine().Prepare("select pg_backend_pid()");
  EXPECT_TRUE(pid->Step());
  const int backend = static_cast<int>(pid->ColumnInteger(0));
  EXPECT_FALSE(pid->Step());
  return backend;
}

QProgressDialog* VisibleProgressDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QProgressDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Acts once on the progress dialog when it shows, on the real clock.
class DialogWatcher {
 public:
  explicit DialogWatcher(std::function<void(QProgressDialog&)> act) : act_(std::move(act)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QProgressDialog* dialog = VisibleProgressDialog();
      if (dialog == nullptr || acted_) return;
      acted_ = true;
      line_ = dialog->labelText().toStdString();
      act_(*dialog);
    });
    timer_.start();
  }
  bool acted() const { return acted_; }
  const std::string& line() const { return line_; }

 private:
  std::function<void(QProgressDialog&)> act_;
  QTimer timer_;
  bool acted_ = false;
  std::string line_;
};

// The window's server process paused before a copy, as a stalled server or network looks: the
// copy waits under the progress dialog, and Stop, Esc or a close request give the connection up
// at once, saying so; NewTable is as it was, and Open / Refresh connects again.
TEST_F(PostgresWindowTest, AServerThatStopsAnsweringIsGivenUpAtAStopAndOpenConnectsAgain) {
  database_->CreateOldTable(3);
  RunProgramSql({"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)",
                 "insert into NewTable values (9, 'kept', 1)"});
  CreateForm();
  const struct {
    const char* name;
    std::function<void(QProgressDialog&)> act;
  } acts[] = {
      {"Stop",
       [](QProgressDialog& dialog) {
         for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
           if (button->text() == "Stop") QTest::mouseClick(button, Qt::LeftButton);
         }
       }},
      {"Esc in the window",
       [](QProgressDialog& dialog) { QTest::keyClick(dialog.parentWidget(), Qt::Key_Escape); }},
      {"a close request",
       [](QProgressDialog& dialog) { dialog.parentWidget()->windowHandle()->close(); }},
  };
  for (const auto& act : acts) {
    SCOPED_TRACE(act.name);
    watcher_->clear();
    Open();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(GridRows(form_->DBGrid1), 3);
    ClickRow(form_->DBGrid1, 0);
    QTest::keyClick(form_->DBGrid1->Widget(), Qt::Key_A, Qt::ControlModifier);
    testing_support::PausedBackend paused(server(), BackendOf(*form_->ADOConnection1));
    {
      DialogWatcher user(act.act);
      Click(form_->Bt_ClonePK);
      EXPECT_TRUE(user.acted());
      EXPECT_EQ(user.line(), "Copying 3 rows by their keys");
    }
    ASSERT_EQ(Messages().size(), 1u);
    for (const char* says : {"The server did not answer, so the connection to the database",
                             "may still finish a statement it had already received",
                             "Press Open / Refresh to connect again."}) {
      EXPECT_NE(Messages()[0].find(says), std::string::npos) << Messages()[0];
    }
    paused.Resume();
    EXPECT_TRUE(paused.AwaitEnd());
    EXPECT_EQ(NewTableRows(), Rows{"9|kept|1.0"});
  }
  ProcessEvents();
  EXPECT_FALSE(form_->Widget()->isVisible());  // the close request was carried out
}

// An edit saved while the server does not answer: the save waits under the progress dialog,
// Esc gives the connection up and says so, the row stays in edit, and Open / Refresh shows what
// the server holds once it answers again.
TEST_F(PostgresWindowTest, ASaveTheServerDoesNotAnswerIsGivenUpAtEsc) {
  database_->CreateOldTable(3);
  RunProgramSql(
      {"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)"});
  CreateForm();
  Open();
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  auto* view = static_cast<QTableView*>(form_->DBGrid1->Widget());
  const QModelIndex cell = view->model()->index(0, 1);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualRect(cell).center());
  QTest::keyClick(view, Qt::Key_F2);
  ProcessEvents();
  auto* editor = view->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr) << "no editor opened";
  editor->selectAll();
  QTest::keyClicks(editor, "Edited");
  {
    testing_support::PausedBackend paused(server(), BackendOf(*form_->ADOConnection1));
    {
      DialogWatcher user(
          [](QProgressDialog& dialog) { QTest::keyClick(dialog.parentWidget(), Qt::Key_Escape); });
      QTest::keyClick(editor, Qt::Key_Return);
      ProcessEvents();
      EXPECT_TRUE(user.acted());
      EXPECT_EQ(user.line(), "Waiting for the database to answer");
    }
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("was given up"), std::string::npos) << Messages()[0];
    EXPECT_NE(form_->ADOQuery1->State(), dsBrowse);
    paused.Resume();
    EXPECT_TRUE(paused.AwaitEnd());
  }
  // What the server did with the UPDATE it had received is its own: the view shows it.
  const Rows stored =
      database_->Rows("select \"OldTable_Name\" from \"OldTable\" where \"OldTableID\" = 1");
  form_->ADOQuery1->Cancel();
  Open();
  ASSERT_EQ(Messages().size(), 1u) << Messages().back();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(form_->ADOQuery1->FieldByName("OldTable_Name")->AsString(), stored[0]);
  EXPECT_EQ(GridRows(form_->DBGrid1), 3);
}

// Rows of a query on `conn`, each "a|b|c"; nothing, with a test failure, when it fails.
Rows RowsOn(PGconn* conn, const std::string& sql) {
  Rows rows;
  PGresult* result = PQexec(conn, sql.c_str());
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    ADD_FAILURE() << PQresultErrorMessage(result) << " in: " << sql;
  } else {
    for (int r = 0; r < PQntuples(result); ++r) {
      std::string row;
      for (int c = 0; c < PQnfields(result); ++c)
        row += (c > 0 ? "|" : "") + std::string(PQgetvalue(result, r, c));
      rows.push_back(std::move(row));
    }
  }
  PQclear(result);
  return rows;
}

// A server machine that stops answering while the window copies by the key list: the server's
// main process is paused with the window's server process, so that not even the request to stop
// is answered. Paused before the copy (its first command waits for an answer), or just as the
// statement with the keys starts going out (larger than what the socket holds, it cannot all be
// sent): either way the progress dialog comes, Esc gives the connection up within a second, the
// window lives on, and nothing of the copy lands once the server answers again. Over the socket
// and over TCP.
TEST_F(PostgresWindowTest, AStalledServerMachineIsGivenUpWithinASecondOfEsc) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  std::string why;
  const auto server = testing_support::PrivatePostgresServer::Start(&why, /*tcp=*/true);
  if (!server) {
    if (testing_support::MustRunEveryEngine()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  // Keys with gaps that follow no rule, some 350 kB of them: a run of keys without gaps goes
  // to the server as its bounds.
  constexpr int kRows = 50000;
  testing_support::PgConnection check(PQconnectdb(server->Address().c_str()));
  testing_support::ExecOn(check.get(),
                          "set client_min_messages = warning; create table \"OldTable\" "
                          "(\"OldTableID\" integer primary key, "
                          "\"OldTable_Name\" varchar(40), \"Price\" double precision); "
                          "insert into \"OldTable\" select 7 * i + i * 37 % 5, 'Name ' || i, "
                          "i * 1.5 "
                          "from generate_series(1, " +
                              std::to_string(kRows) + ") i");
  const struct {
    const char* name;
    std::string address;
    bool in_the_send;
  } cases[] = {
      {"socket, paused before the copy", server->Address(), false},
      {"socket, paused as the keys go out", server->Address(), true},
      {"TCP, paused before the copy", server->TcpAddress(), false},
      {"TCP, paused as the keys go out", server->TcpAddress(), true},
  };
  for (const auto& stall : cases) {
    SCOPED_TRACE(stall.name);
    testing_support::ExecOn(check.get(),
                            "drop table if exists \"NewTable\"; create table \"NewTable\" "
                            "(\"oldtableID\" integer, \"oldtable_Name\" varchar(40), price "
                            "double precision); insert into \"NewTable\" values (9, 'kept', 1)");
    form_.reset();  // its window's error display goes with it
    CreateFormFor(stall.address);
    watcher_->clear();
    Open();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(GridRows(form_->DBGrid1), kRows);
    ClickRow(form_->DBGrid1, 0);
    QTest::keyClick(form_->DBGrid1->Widget(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(form_->DBGrid1->SelectedRows()->Count(), kRows);
    const std::vector<int> processes = {server->MainProcess(), BackendOf(*form_->ADOConnection1)};
    // Resumed after 6 s at the latest: a window that waits for the server without end gets its
    // answer then, and fails the test by its times.
    std::optional<testing_support::PausedProcesses> paused;
    std::optional<testing_support::BeforeLargeSend> keys_go_out;
    if (stall.in_the_send) {
      keys_go_out.emplace(256 * 1024, [&](int socket) {
        // A socket buffer as a small machine has, so that the keys are more than the socket
        // takes over TCP too (its buffers grow to megabytes on this one).
        const int size = 16 * 1024;
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        paused.emplace(processes, 6s);
      });
    } else {
      paused.emplace(processes, 6s);
    }
    Clock::time_point esc;
    bool pressed = false;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
      QProgressDialog* dialog = VisibleProgressDialog();
      if (pressed || dialog == nullptr || !paused) return;
      pressed = true;
      esc = Clock::now();
      QTest::keyClick(dialog->parentWidget(), Qt::Key_Escape);
    });
    user.start();
    const Clock::time_point click = Clock::now();
    Click(form_->Bt_ClonePK);
    const Clock::time_point done = Clock::now();
    user.stop();
    ASSERT_TRUE(paused.has_value())
        << "the keys never went out; " << (Messages().empty() ? "" : Messages().back());
    EXPECT_FALSE(paused->ResumedByTheLimit()) << "the window waited for the server";
    ASSERT_TRUE(pressed) << "no progress dialog came";
    // A statement the copy lets end has a quarter of a second more before it is stopped, and
    // the connection goes half a second after that: some 0.8 s, with room for a loaded machine.
    // A window that waits for the server takes the full six seconds.
    EXPECT_LT(done - esc, 1500ms) << std::chrono::duration<double>(done - esc).count() << " s";
    EXPECT_LT(esc - click, 3s) << std::chrono::duration<double>(esc - click).count() << " s";
    ASSERT_EQ(Messages().size(), 1u);
    for (const char* says : {"The server did not answer, so the connection to the database",
                             "Press Open / Refresh to connect again."}) {
      EXPECT_NE(Messages()[0].find(says), std::string::npos) << Messages()[0];
    }
    // The window is alive while the server is still paused.
    EXPECT_TRUE(form_->Widget()->isVisible());
    ClickRow(form_->DBGrid1, 1);
    paused->Resume();
    // Once the server has ended the window's session, nothing of the copy's rows has landed:
    // NewTable is as it was, or as the copy made it anew before the keys went out.
    const std::string backend = std::to_string(processes[1]);
    const Clock::time_point give_up = Clock::now() + 10s;
    while (!RowsOn(check.get(), "select 1 from pg_stat_activity where pid = " + backend).empty() &&
           Clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(RowsOn(check.get(), "select * from \"NewTable\" order by ctid"),
              stall.in_the_send ? Rows{} : Rows{"9|kept|1"});
    // And Open / Refresh connects again.
    Open();
    EXPECT_EQ(Messages().size(), 1u) << Messages().back();
    EXPECT_EQ(GridRows(form_->DBGrid1), kRows);
  }
}

TEST_F(PostgresWindowTest, AServerDownAtStartUpShowsOneErrorAndAnEmptyWindow) {
  CreateFormFor("postgresql://recordcopy@%2Fnonexistent-socket-folder:5999/stock");
  ASSERT_EQ(Messages().size(), 1u);
  for (const char* part : {"database \"stock\"", "/nonexistent-socket-folder", "5999"}) {
    EXPECT_NE(Messages()[0].find(part), std::string::npos) << Messages()[0];
  }
  EXPECT_EQ(Messages()[0].find("?."), std::string::npos) << Messages()[0];
  // The window says how to go on, in its own terms.
  EXPECT_TRUE(Messages()[0].ends_with("?\nPress Open / Refresh to connect again."))
      << Messages()[0];
  EXPECT_FALSE(form_->ADOConnection1->Connected());
  EXPECT_EQ(GridRows(form_->DBGrid1), 0);
  EXPECT_EQ(GridRows(form_->DBGrid2), 0);
}

TEST_F(PostgresWindowTest, ALostServerFailsTheNextCopyAndOpenRefreshReconnects) {
  database_->CreateOldTable(3);
  RunProgramSql(
      {"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)"});
  CreateForm();
  Open();
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  ClickRow(form_->DBGrid1, 0);
  server().EndOtherSessions();
  Click(form_->Bt_ClonePSQL);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("was lost"), std::string::npos) << Messages()[0];
  EXPECT_TRUE(Messages()[0].ends_with("\nPress Open / Refresh to connect again.")) << Messages()[0];
  EXPECT_EQ(NewTableRows(), Rows{});  // the copy did not start again on a new connection
  Open();
  EXPECT_EQ(Messages().size(), 1u) << Messages().back();
  EXPECT_EQ(GridRows(form_->DBGrid1), 3);
  ClickRow(form_->DBGrid1, 2);
  Click(form_->Bt_ClonePK);
  EXPECT_EQ(Messages().size(), 1u) << Messages().back();
  EXPECT_EQ(NewTableRows(), Rows{"3|Name 3|4.5"});
}

// Open / Refresh reads NewTable once for both its views while another session keeps committing
// (to another table): both views are read at one moment of the database, in a transaction that
// has ended when the handler returns.
TEST_F(PostgresWindowTest, RefreshReadsNewTableOnceWhileAnotherSessionKeepsCommitting) {
  database_->CreateOldTable(3000);
  RunProgramSql({"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)",
                 "create table Other (n integer)"});
  database_->Exec("insert into \"NewTable\" select * from \"OldTable\"");
  std::atomic<bool> done = false;
  std::thread committing([&, session = server().OtherSession()] {
    while (!done) {
      PQclear(PQexec(session.get(), "insert into \"Other\" values (1)"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  CreateForm();
  for (int round = 0; round < 5; ++round) {
    Open();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(form_->ADOTable2->RecordCount(), 3000);
    EXPECT_TRUE(form_->ADOTable2->SharesRowsWith(*form_->ADOQuery2)) << "round " << round;
    EXPECT_EQ(database_->Rows("select count(*) from pg_stat_activity where datname = "
                              "current_database() and state like 'idle in transaction%'"),
              Rows{"0"});
  }
  done = true;
  committing.join();
  EXPECT_NE(database_->Rows("select count(*) from \"Other\""), Rows{"0"});  // it did commit
}

TEST_F(PostgresWindowTest, AUserWhoMayOnlyReadSeesBothTablesAndEveryCopyFailsAtCreate) {
  database_->CreateOldTable(2);
  RunProgramSql({"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)",
                 "insert into NewTable values (9, 'kept', 1)"});
  database_->Exec(
      "do $$ begin if not exists (select from pg_roles where rolname = 'reader') then "
      "create role reader login; end if; end $$;"
      "revoke create on schema public from public; grant usage on schema public to reader;"
      "grant select on \"OldTable\", \"NewTable\" to reader");
  CreateFormFor(server().AddressAs("reader"));
  Open();
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(GridRows(form_->DBGrid1), 2);
  EXPECT_EQ(GridRows(form_->DBGrid2), 1);
  // NewTable belongs to another user: the copy stops at its DROP, NewTable untouched.
  ClickRow(form_->DBGrid1, 0);
  Click(form_->Bt_ClonePSQL);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages().back().find("The user \"reader\" may not do this"), std::string::npos)
      << Messages().back();
  EXPECT_EQ(NewTableRows(), Rows{"9|kept|1.0"});
  // The copy closed both views of NewTable before its DROP, and a failed copy leaves them closed.
  EXPECT_EQ(GridRows(form_->DBGrid2), 0);
  // Without NewTable every copy stops at the CREATE.
  database_->Exec("drop table \"NewTable\"");
  int shown = 1;
  for (TBitBtn* button : {form_->Bt_ClonePSQL, form_->Bt_CloneInsert, form_->Bt_ClonePK}) {
    Open();
    ClickRow(form_->DBGrid1, 0);
    Click(button);
    ASSERT_EQ(Messages().size(), static_cast<std::size_t>(shown += 2));  // Open: no NewTable
    EXPECT_NE(Messages().back().find("The user \"reader\" may not do this: permission denied"),
              std::string::npos)
        << Messages().back();
    EXPECT_NE(Messages().back().find("Create table NewTable"), std::string::npos)
        << Messages().back();
  }
  EXPECT_FALSE(database_->TableExists("NewTable"));
  EXPECT_EQ(database_->Rows("select count(*) from \"OldTable\""), Rows{"2"});
}
// The owner of NewTable may drop it but not create tables: the DROP and the CREATE are one
// transaction, so every copy leaves the previous NewTable and its rows in place, and says so.
TEST_F(PostgresWindowTest, ACopyByAUserWhoMayNotCreateKeepsTheOldNewTable) {
  database_->CreateOldTable(2);
  RunProgramSql({"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)",
                 "insert into NewTable values (9, 'kept', 1)"});
  database_->Exec(
      "do $$ begin if not exists (select from pg_roles where rolname = 'keeper') then "
      "create role keeper login; end if; end $$;"
      "revoke create on schema public from public; grant usage on schema public to keeper;"
      "grant select on \"OldTable\" to keeper; alter table \"NewTable\" owner to keeper");
  CreateFormFor(server().AddressAs("keeper"));
  for (TBitBtn* button : {form_->Bt_ClonePSQL, form_->Bt_CloneInsert, form_->Bt_ClonePK}) {
    Open();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(GridRows(form_->DBGrid2), 1);
    ClickRow(form_->DBGrid1, 0);
    Click(button);
    ASSERT_EQ(Messages().size(), 1u);
    const std::string message = Messages().back();
    EXPECT_NE(message.find("The user \"keeper\" may not do this: permission denied"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Create table NewTable"), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("\nNewTable is as it was before this copy.")) << message;
    EXPECT_EQ(NewTableRows(), Rows{"9|kept|1.0"});
    EXPECT_FALSE(form_->ADOTable2->Active());
    EXPECT_FALSE(form_->ADOQuery2->Active());
    EXPECT_EQ(GridRows(form_->DBGrid2), 0);
    watcher_->clear();
  }
  EXPECT_EQ(database_->Rows("select tableowner from pg_tables where tablename = 'NewTable'"),
            Rows{"keeper"});
}

// A server stopped as by a crash (pg_ctl stop -m immediate) while a row-by-row copy is under
// way. The row in flight may have been committed with its confirmation lost: the count says so,
// and the server holds exactly the rows counted, or one more, in source order.
TEST_F(PostgresWindowTest, AServerStoppedMidCopyCountsTheRowInFlightAsUncertain) {
  std::string why;
  const auto server = testing_support::PrivatePostgresServer::Start(&why);
  if (!server) {
    if (testing_support::MustRunEveryEngine()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  constexpr int kRows = 5000;
  {
    testing_support::PgConnection setup(PQconnectdb(server->Address().c_str()));
    testing_support::ExecOn(setup.get(),
                            "create table \"OldTable\" (\"OldTableID\" integer primary key, "
                            "\"OldTable_Name\" varchar(40), \"Price\" double precision); "
                            "insert into \"OldTable\" select i, 'Name ' || i, i * 1.5 "
                            "from generate_series(1, " +
                                std::to_string(kRows) +
                                ") i; create table \"NewTable\" (\"oldtableID\" integer)");
  }
  CreateFormFor(server->Address());
  for (TBitBtn* button : {form_->Bt_ClonePSQL, form_->Bt_CloneInsert}) {
    SCOPED_TRACE(button->Name());
    const std::size_t shown = Messages().size();
    Open();
    ASSERT_EQ(Messages().size(), shown) << Messages().back();
    QTest::keyClick(form_->DBGrid1->Widget(), Qt::Key_A, Qt::ControlModifier);
    std::atomic<bool> halted = false;
    // Another session watches the rows arrive and stops the server after the first hundred. The
    // copy re-creates NewTable first, so only rows of a table other than the one there before the
    // click count (the previous copy left its rows in that one).
    testing_support::PgConnection watcher(PQconnectdb(server->Address().c_str()));
    const auto table_now = [&] {
      PGresult* result =
          PQexec(watcher.get(), "select coalesce(to_regclass('\"NewTable\"')::oid::text, '')");
      std::string oid = PQresultStatus(result) == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0) : "";
      PQclear(result);
      return oid;
    };
    const std::string table_before = table_now();
    std::thread stopper([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < give_up) {
        const std::string table = table_now();
        if (table.empty() || table == table_before) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        PGresult* result = PQexec(watcher.get(), "select count(*) from \"NewTable\"");
        const bool enough =
            PQresultStatus(result) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(result, 0, 0)) >= 100;
        PQclear(result);
        if (enough) {
          halted = server->Halt();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    Click(button);
    stopper.join();
    ASSERT_TRUE(halted);
    ASSERT_EQ(Messages().size(), shown + 1);
    const std::string message = Messages().back();
    EXPECT_NE(message.find("was lost"), std::string::npos) << message;
    const std::regex counted(
        "\n([0-9,]+) of 5,000 rows had been copied into NewTable before this; the next row may "
        "have been stored as well\\.$");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(message, match, counted)) << message;
    std::string digits = match[1];
    std::erase(digits, ',');
    const int copied = std::stoi(digits);

    ASSERT_TRUE(server->Resume());
    testing_support::PgConnection check(PQconnectdb(server->Address().c_str()));
    PGresult* result = PQexec(check.get(), "select \"oldtableID\" from \"NewTable\" order by ctid");
    ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result);
    const int held = PQntuples(result);
    EXPECT_TRUE(held == copied || held == copied + 1) << held << " held, " << copied << " counted";
    for (int row = 0; row < held; ++row) {
      EXPECT_EQ(std::atoi(PQgetvalue(result, row, 0)), row + 1) << "row " << row;
    }
    PQclear(result);
  }
}

}  // namespace
}  // namespace app_testing
