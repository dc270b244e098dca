/*
 * Drives the real main window for tests. The constructor initialises the application, and the
 * watcher answers and records message boxes. CreateFormFor builds the window from the stored
 * layout bound to a chosen database, shows it and waits until it is exposed. The click helpers
 * then pump events so that views and timers have caught up before a test checks anything.
 */
#include "AppFixture.h"

#include <QTableView>

#include "app/LayoutBinding.h"
#include "data/Initialization.h"
#include "forms/Application.h"

namespace app_testing {

std::string LayoutFor(const std::string& path) {
  return BindLayoutToDatabase(StoredMainLayout(), path);
}

AppTest::AppTest() : watcher_(std::make_unique<testing_support::MessageBoxWatcher>()) {
  Application->Initialize();
}

AppTest::~AppTest() {
  if (form_) form_->Close();
}

void AppTest::CreateForm() { CreateFormFor(db_.path().string()); }

void AppTest::CreateFormFor(const std::string& data_source) {
  // The window reads the database that the bound layout names, never the one compiled into the
  // stored layout.
  form_ = std::make_unique<TForm1>(nullptr, LayoutFor(data_source));
  form_->Show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
  ProcessEvents();
}

void AppTest::Click(TBitBtn* button) {
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  ProcessEvents();
}

void AppTest::ClickRow(TDBGrid* grid, int row, Qt::KeyboardModifiers modifiers) {
  auto* view = static_cast<QTableView*>(grid->Widget());
  ProcessEvents();
  // Column 0 is enough to pick a row; scrollTo runs first so that visualRect lies inside the
  // viewport for the click.
  const QModelIndex index = view->model()->index(row, 0);
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
  ProcessEvents();
}

void AppTest::ProcessEvents() {
  // Three rounds let events posted by the handlers of earlier events run as well.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

std::vector<std::string> AppTest::Messages() const {
  std::vector<std::string> texts;
  for (const QString& text : watcher_->texts()) texts.push_back(text.toStdString());
  return texts;
}

std::vector<std::string> AppTest::NewTableRows() {
  if (!db_.TableExists("NewTable")) return {"<no NewTable>"};
  // On SQLite, rowid order is the order in which the rows were inserted.
  return db_.Rows("select oldtableID, oldtable_Name, price from NewTable order by rowid");
}

}  // namespace app_testing
