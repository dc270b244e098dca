#pragma once

#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/Component.h"
#include "data/DataSource.h"
#include "forms/GridView.h"

// What the grid tests set up alike: a query over a database file, and a grid whose handlers'
// errors are collected instead of shown.
namespace testing_support {

// A connection to the database file at `path`, open, with a query of `sql` on it (not opened)
// and a data source over the query; all three owned by `owner`.
struct QueryOverFile {
  TADOConnection* connection;
  TADOQuery* query;
  TDataSource* source;
};
QueryOverFile MakeQueryOverFile(TComponent& owner, const std::filesystem::path& path,
                                const std::string& sql, bool param_check);

// A grid in `window` that runs each handler at once, adds the message of whatever it throws to
// `errors` (which must outlive the grid), and answers every question yes.
forms::GridView* MakeCollectingGrid(QWidget* window, std::vector<std::string>& errors);

// Binds `grid` to `source`, shows `window` at `width` x `height` and waits until it is active,
// then opens `query` and lets the grid catch up.
void ShowAndOpen(QWidget& window, forms::GridView& grid, TDataSource& source, TADOQuery& query,
                 int width, int height);

}  // namespace testing_support
