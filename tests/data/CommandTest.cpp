/*
 * Tests TADOCommand over a temporary database: markers in the command text becoming parameters,
 * parameters left unset, failing statements, ParamCheck turned off, and a connection closed and
 * reopened. The fixture opens a connection to the database, binds one command to it and creates
 * table T (id, name). owner_ is declared after db_, so it is destroyed before the database.
 */
#include <gtest/gtest.h>

#include "data/AdoCommand.h"
#include "data/AdoConnection.h"
#include "data/DataSet.h"
#include "data/Initialization.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::JetConnectionString;
using testing_support::TempDatabase;

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    RunInitializationHooks();
    connection_ = new TADOConnection(&owner_);
    connection_->SetConnectionString(JetConnectionString(db_.path()));
    connection_->Open();
    command_ = new TADOCommand(&owner_);
    command_->SetConnection(connection_);
    db_.Exec("create table T (id integer, name text)");
  }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_;
  TADOCommand* command_;
};

TEST_F(CommandTest, MarkersBecomeParametersFoundIgnoringAsciiCase) {
  command_->SetCommandText("insert into T (id, name) values (:ID, :Name)");
  ASSERT_EQ(command_->Parameters()->Count(), 2);
  EXPECT_EQ(command_->Parameters()->Items(0)->Name(), "ID");
  EXPECT_EQ(command_->Parameters()->FindParam("id"), command_->Parameters()->Items(0));
  EXPECT_EQ(command_->Parameters()->FindParam("NAME"), command_->Parameters()->Items(1));
  EXPECT_EQ(command_->Parameters()->FindParam("other"), nullptr);
  // Three executions reuse one command with new values; the second sets an empty Variant, which is
  // written as NULL, hence "2|NULL".
  for (int i = 1; i <= 3; ++i) {
    command_->Parameters()->FindParam("id")->SetValue(Variant(i));
    const Variant name = i == 2 ? Variant() : Variant("n");
    command_->Parameters()->FindParam("name")->SetValue(name);
    command_->Execute();
  }
  EXPECT_EQ(db_.Rows("select id, name from T order by rowid"),
            (std::vector<std::string>{"1|n", "2|NULL", "3|n"}));
}

TEST_F(CommandTest, AParameterNeverGivenAValueIsNull) {
  command_->SetCommandText("insert into T (id, name) values (:id, :name)");
  // Only id gets a value; name is left unset, and the row stores NULL for it.
  command_->Parameters()->FindParam("id")->SetValue(Variant(5));
  command_->Execute();
  EXPECT_EQ(db_.Rows("select id, name from T"), std::vector<std::string>{"5|NULL"});
}

TEST_F(CommandTest, FailuresPropagateAndTheCommandStaysUsable) {
  command_->SetCommandText("insert into Missing values (1)");
  // The failing statement throws, yet the next SetCommandText and Execute still work on the same
  // command.
  EXPECT_THROW(command_->Execute(), Exception);
  command_->SetCommandText("insert into T (id) values (7)");
  command_->Execute();
  EXPECT_EQ(db_.Rows("select id from T"), std::vector<std::string>{"7"});
}

TEST_F(CommandTest, WithoutParamCheckTheTextAndParametersStayAsTheyAre) {
  command_->SetCommandText("select :a");
  command_->SetParamCheck(false);
  // With ParamCheck off, the parameter from "select :a" stays, so Count is still 1, and "10::30"
  // is stored as written.
  command_->SetCommandText("insert into T (id, name) values (1, 'at 10::30')");
  EXPECT_EQ(command_->Parameters()->Count(), 1);
  command_->Execute();
  EXPECT_EQ(db_.Rows("select name from T"), std::vector<std::string>{"at 10::30"});
}

TEST_F(CommandTest, ClosingTheConnectionDropsTheCompiledStatement) {
  command_->SetCommandText("insert into T (id) values (1)");
  command_->Execute();
  // Closing drops the statement built by the first Execute, so the next Execute throws
  // EDatabaseError; after reopening it runs again and the table holds two rows.
  connection_->Close();
  EXPECT_THROW(command_->Execute(), EDatabaseError);
  connection_->Open();
  command_->Execute();
  EXPECT_EQ(db_.Rows("select count(*) from T"), std::vector<std::string>{"2"});
}

}  // namespace
