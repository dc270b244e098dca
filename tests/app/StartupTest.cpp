// The whole start-up path, in process: RunProgram over the stored layout, until a user closes the
// window. Each case runs in a process of its own, so the application starts fresh every time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "AppFixture.h"
#include "app/Program.h"
#include "forms/Application.h"

namespace app_testing {
namespace {

// What the main window looked like the first time it was seen on screen.
struct FirstShown {
  bool seen = false;
  std::size_t boxes_before = 0;  // error boxes answered by then
  bool connected = false;
  int upper_rows = -1;
  int lower_rows = -1;
  bool file_exists = false;
};

int GridRows(TDBGrid* grid) {
  return static_cast<QTableView*>(grid->Widget())->model()->rowCount();
}

// Runs the program over `layout`. While it runs, a timer looks at the screen as a user would:
// the first time the main window is visible it records what it shows and lets `close` close it.
// Gives up (ending the loop) when the window has not closed within a generous deadline.
class Startup {
 public:
  Startup(testing_support::MessageBoxWatcher& watcher, std::filesystem::path database,
          std::function<void(TForm1&)> close)
      : watcher_(watcher), database_(std::move(database)), close_(std::move(close)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
  }

  int Run(const std::string& layout) {
    clock_.start();
    timer_.start();
    const int code = RunProgram(layout);
    timer_.stop();
    return code;
  }

  const FirstShown& first_shown() const { return first_shown_; }
  bool gave_up() const { return gave_up_; }

 private:
  void Look() {
    if (clock_.elapsed() > 20000 && !gave_up_) {
      gave_up_ = true;
      Application->Terminate();
      return;
    }
    if (first_shown_.seen || Form1 == nullptr || Form1->Widget() == nullptr ||
        !Form1->Widget()->isVisible()) {
      return;
    }
    first_shown_.seen = true;
    first_shown_.boxes_before = watcher_.shown().size();
    first_shown_.connected = Form1->ADOConnection1->Connected();
    first_shown_.upper_rows = GridRows(Form1->DBGrid1);
    first_shown_.lower_rows = GridRows(Form1->DBGrid2);
    first_shown_.file_exists = std::filesystem::exists(database_);
    close_(*Form1);
  }

  testing_support::MessageBoxWatcher& watcher_;
  std::filesystem::path database_;
  std::function<void(TForm1&)> close_;
  QTimer timer_;
  QElapsedTimer clock_;
  FirstShown first_shown_;
  bool gave_up_ = false;
};

void CloseFromTheProgram(TForm1& form) { form.Close(); }

// As the window manager's close button does.
void CloseFromTheWindowSystem(TForm1& form) { form.Widget()->windowHandle()->close(); }

class StartupTest : public ::testing::Test {
 protected:
  testing_support::MessageBoxWatcher watcher_;
};

TEST_F(StartupTest, AMissingDatabaseIsReportedOnceThenTheWindowShowsUnconnected) {
  testing_support::TempFolder folder;
  const std::filesystem::path missing = folder / "missing.db";
  Startup startup(watcher_, missing, CloseFromTheProgram);

  EXPECT_EQ(startup.Run(LayoutFor(missing.string())), 0);

  EXPECT_FALSE(startup.gave_up());
  ASSERT_TRUE(startup.first_shown().seen);
  EXPECT_EQ(startup.first_shown().boxes_before, 1u);  // the box came before the window
  ASSERT_EQ(watcher_.shown().size(), 1u);
  const testing_support::ShownMessage& box = watcher_.shown()[0];
  EXPECT_NE(box.text.toStdString().find(missing.string()), std::string::npos)
      << box.text.toStdString();
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, "recordcopy");
  EXPECT_FALSE(startup.first_shown().connected);
  EXPECT_EQ(startup.first_shown().upper_rows, 0);
  EXPECT_EQ(startup.first_shown().lower_rows, 0);
  EXPECT_FALSE(startup.first_shown().file_exists);
  EXPECT_FALSE(std::filesystem::exists(missing));  // nor afterwards
  EXPECT_EQ(Form1, nullptr);                       // Run destroyed the window
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(StartupTest, AGoodDatabaseShowsTheWindowConnectedWithBothGridsEmpty) {
  testing_support::TempDatabase db;
  db.CreateOldTable(3);
  Startup startup(watcher_, db.path(), CloseFromTheWindowSystem);

  EXPECT_EQ(startup.Run(LayoutFor(db.path().string())), 0);

  EXPECT_FALSE(startup.gave_up());
  ASSERT_TRUE(startup.first_shown().seen);
  EXPECT_TRUE(startup.first_shown().connected);
  EXPECT_EQ(startup.first_shown().upper_rows, 0);  // nothing is open before "Open / Refresh"
  EXPECT_EQ(startup.first_shown().lower_rows, 0);
  EXPECT_TRUE(watcher_.shown().empty()) << watcher_.shown()[0].text.toStdString();
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(db.Rows("select count(*) from OldTable"), std::vector<std::string>{"3"});
  EXPECT_FALSE(db.TableExists("NewTable"));
}

struct BadLine {
  const char* what;
  const char* written;    // a line of the stored layout...
  const char* rewritten;  // ...and what it becomes
  const char* named;      // what the error names; its line is the one the error must name
};

void PrintTo(const BadLine& bad, std::ostream* out) { *out << bad.what; }

class BadLayoutStartupTest : public StartupTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(BadLayoutStartupTest, IsReportedNamingTheLineAndNoWindowShows) {
  testing_support::TempDatabase db;
  std::string layout = LayoutFor(db.path().string());
  const std::string written = GetParam().written;
  const std::size_t at = layout.find(written);
  ASSERT_NE(at, std::string::npos);
  layout.replace(at, written.size(), GetParam().rewritten);
  const std::size_t named = layout.find(GetParam().named, at);
  ASSERT_NE(named, std::string::npos);
  const int line = 1 + static_cast<int>(std::count(layout.begin(), layout.begin() + named, '\n'));
  Startup startup(watcher_, db.path(), CloseFromTheProgram);

  EXPECT_EQ(startup.Run(layout), 0);

  EXPECT_FALSE(startup.gave_up());
  EXPECT_FALSE(startup.first_shown().seen);
  ASSERT_EQ(watcher_.shown().size(), 1u);
  const std::string text = watcher_.shown()[0].text.toStdString();
  EXPECT_NE(text.find("line " + std::to_string(line) + ":"), std::string::npos) << text;
  EXPECT_NE(text.find(GetParam().named), std::string::npos) << text;
  EXPECT_EQ(watcher_.shown()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(widget->isVisible()) << widget->windowTitle().toStdString();
  }
  EXPECT_FALSE(db.TableExists("NewTable"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadLayoutStartupTest,
    ::testing::Values(BadLine{"UnknownFormProperty", "  Caption = 'Form1'\n",
                              "  Caption = 'Form1'\n  Flavour = 3\n", "Flavour"},
                      BadLine{"UnknownButtonProperty", "Caption = 'Open / Refresh'",
                              "Glyph = 'open.bmp'", "Glyph"},
                      BadLine{"UnknownHandler", "OnClose = FormClose", "OnClose = FormCloseQuery",
                              "FormCloseQuery"},
                      BadLine{"UnknownClass", "object Bt_ClonePK: TBitBtn",
                              "object Bt_ClonePK: TSpinButton", "TSpinButton"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace app_testing
