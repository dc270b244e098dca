#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "support/TestDatabase.h"

namespace app_testing {

// The real main window over a fresh database of any engine the tests know.
class AnyEngineAppTest : public AppTest {
 protected:
  ~AnyEngineAppTest() override;

  // Call first in SetUp: the test's database on `engine`, or a skip saying why.
  void UseEngine(testing_support::Engine engine);
  // Runs statements of the program's own dialect through the engine, as the program would, so
  // that a table is made alike on every engine.
  void RunProgramSql(std::initializer_list<std::string> statements);

  void CreateForm() { CreateFormFor(database_->DataSource()); }
  // NewTable's rows in the order they were written, "id|name|price".
  std::vector<std::string> NewTableRows();

  std::unique_ptr<testing_support::TestDatabase> database_;
};

}  // namespace app_testing
