/*
 * Builds what the grid tests share: a query over a database file, a grid whose handler errors are
 * collected, and the steps that show the grid and then open the query.
 */
#include "GridFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtTest>
#include <exception>
#include <functional>

#include "support/TempDatabase.h"

namespace testing_support {

QueryOverFile MakeQueryOverFile(TComponent& owner, const std::filesystem::path& path,
                                const std::string& sql, bool param_check) {
  // Each of the three is created with `owner` as its constructor argument.
  QueryOverFile made{new TADOConnection(&owner), new TADOQuery(&owner), new TDataSource(&owner)};
  made.connection->SetConnectionString(JetConnectionString(path));
  made.connection->Open();
  made.query->SetConnection(made.connection);
  made.query->SetParamCheck(param_check);
  made.query->SetSQL(sql);
  made.source->SetDataSet(made.query);
  return made;
}

forms::GridView* MakeCollectingGrid(QWidget* window, std::vector<std::string>& errors) {
  return new forms::GridView(
      window,
      [&errors](const std::function<void()>& handler) {
        // Only `std::exception` messages are recorded; anything else thrown still propagates.
        try {
          handler();
        } catch (const std::exception& error) {
          errors.push_back(error.what());
        }
      },
      [](const QString&) { return true; });
}

void ShowAndOpen(QWidget& window, forms::GridView& grid, TDataSource& source, TADOQuery& query,
                 int width, int height) {
  grid.model().SetDataSource(&source);
  window.resize(width, height);
  window.show();
  window.activateWindow();
  // Waiting for activation first lets later synthetic key events reach the window.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  // The query is opened only after the source is bound, so the grid sees the open.
  query.Open();
  QCoreApplication::processEvents();
}

}  // namespace testing_support
