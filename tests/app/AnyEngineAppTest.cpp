/*
 * Gives the window tests a database on any engine the tests know: UseEngine creates it,
 * RunProgramSql fills it through the program's own engine layer, and NewTableRows reads NewTable
 * back in write order.
 */
#include "AnyEngineAppTest.h"

#include "engine/Engine.h"

namespace app_testing {

AnyEngineAppTest::~AnyEngineAppTest() {
  // The window goes before its database.
  if (form_) form_->Close();
  form_.reset();
}

void AnyEngineAppTest::UseEngine(testing_support::Engine engine) {
  RECORDCOPY_CREATE_DATABASE(database_, engine);
}

void AnyEngineAppTest::RunProgramSql(std::initializer_list<std::string> statements) {
  auto connection = engine::Connect(engine::ConnectionString::Parse(database_->ConnectionString()));
  for (const std::string& sql : statements) {
    try {
      connection->Execute(sql);
    } catch (const Exception& error) {
      // A failed statement is recorded and the rest still run, so one bad statement shows every
      // later failure as well.
      ADD_FAILURE() << "setup statement failed: " << error.Message() << "\n  in: " << sql;
    }
  }
}

std::vector<std::string> AnyEngineAppTest::NewTableRows() {
  // A missing NewTable yields a marker row rather than an exception, so the comparison fails and
  // shows the marker.
  if (!database_->TableExists("NewTable")) return {"<no NewTable>"};
  return database_->RowsInWriteOrder("\"NewTable\"",
                                     "\"oldtableID\", \"oldtable_Name\", \"price\"");
}

}  // namespace app_testing
