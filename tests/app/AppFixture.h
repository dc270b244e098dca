#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "support/MessageBoxWatcher.h"
#include "support/TempDatabase.h"

namespace app_testing {

// The stored layout of the main window, bound to the database at `path` instead of the one
// compiled in.
std::string LayoutFor(const std::string& path);

// The real main window over a fresh database, shown on the offscreen platform, with every
// message box answered and recorded.
class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // Creates the window (after the test has set up the database).
  void CreateForm();
  // Creates the window bound to the database `data_source` names.
  void CreateFormFor(const std::string& data_source);
  void Click(TBitBtn* button);
  void Open() { Click(form_->Bt_Open); }
  // Clicks the row at 0-based `row` of a grid, with `modifiers`, as a user would.
  void ClickRow(TDBGrid* grid, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Lets queued view updates and timers run.
  void ProcessEvents();
  // Every message box shown so far, by text.
  std::vector<std::string> Messages() const;
  // NewTable's rows in the order they were written, "id|name|price".
  std::vector<std::string> NewTableRows();

  testing_support::TempDatabase db_;
  std::unique_ptr<testing_support::MessageBoxWatcher> watcher_;
  // Declared last, so the window goes before the watcher and the database.
  std::unique_ptr<TForm1> form_;
};

}  // namespace app_testing
