// Posting an edited row writes the fields the user changed and nothing else; a stored value that
// is not valid UTF-8 survives every edit that does not change it, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/Initialization.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::JetConnectionString;
using testing_support::TempDatabase;

// The bytes C3 28 FF are no UTF-8: a lone lead byte, then a byte that never occurs in it.
constexpr const char* kNotUtf8 = "CAST(X'C328FF' AS TEXT)";

class PostWritesChangesTest : public ::testing::Test {
 protected:
  PostWritesChangesTest() {
    RunInitializationHooks();
    db_.Exec(std::string("create table OldTable (OldTableID integer primary key, "
                         "OldTable_Name text(40), Price float, Note text);"
                         "insert into OldTable values (1, 'one', 1.5, ") +
             kNotUtf8 + "), (2, " + kNotUtf8 + ", 0.1 + 0.2, 'two');" +
             // Every column named in an UPDATE's SET list leaves its name in Written.
             "create table Written (name text);"
             "create trigger w1 after update of OldTableID on OldTable "
             "begin insert into Written values ('OldTableID'); end;"
             "create trigger w2 after update of OldTable_Name on OldTable "
             "begin insert into Written values ('OldTable_Name'); end;"
             "create trigger w3 after update of Price on OldTable "
             "begin insert into Written values ('Price'); end;"
             "create trigger w4 after update of Note on OldTable "
             "begin insert into Written values ('Note'); end;");
    connection_ = new TADOConnection(&owner_);
    connection_->SetConnectionString(JetConnectionString(db_.path()));
    connection_->Open();
    query_ = new TADOQuery(&owner_);
    query_->SetConnection(connection_);
    query_->SetParamCheck(false);
    query_->SetSQL("Select * From OldTable order by OldTableID");
    query_->Open();
  }

  // Each row's stored bytes and types, as the database holds them.
  std::vector<std::string> Stored() {
    return db_.Rows(
        "select OldTableID, typeof(OldTable_Name), hex(OldTable_Name), typeof(Price), "
        "printf('%!.17g', Price), typeof(Note), hex(Note) from OldTable order by OldTableID");
  }

  std::vector<std::string> Written() { return db_.Rows("select name from Written"); }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_;
  TADOQuery* query_;
};

struct UnchangedEdit {
  const char* name;
  std::function<void(TADOQuery&)> edit;
};

// Edits that end with every field holding the value it was read with: none may write.
const UnchangedEdit kUnchangedEdits[] = {
    {"nothing given", [](TADOQuery&) {}},
    {"every field given its own value",
     [](TADOQuery& q) {
       for (int i = 0; i < q.FieldCount(); ++i) q.Fields(i)->SetValue(q.Fields(i)->Value());
     }},
    {"every text field given its own text",
     [](TADOQuery& q) {
       for (const char* name : {"OldTable_Name", "Note"}) {
         q.FieldByName(name)->SetAsString(q.FieldByName(name)->AsString());
       }
     }},
    {"a field changed and changed back",
     [](TADOQuery& q) {
       TField* name = q.FieldByName("OldTable_Name");
       const Variant before = name->Value();
       name->SetValue(Variant("changed"));
       name->SetValue(before);
     }},
};

TEST_F(PostWritesChangesTest, AnEditThatEndsAsItBeganWritesNothing) {
  const std::vector<std::string> before = Stored();
  for (const UnchangedEdit& edit : kUnchangedEdits) {
    SCOPED_TRACE(edit.name);
    for (int row = 1; row <= 2; ++row) {
      // Post and the settling done by a move both leave the row alone.
      for (bool by_move : {false, true}) {
        query_->SetRecNo(row);
        query_->Edit();
        edit.edit(*query_);
        EXPECT_FALSE(query_->Modified());
        if (by_move) {
          query_->SetRecNo(3 - row);
        } else {
          query_->Post();
        }
        EXPECT_EQ(query_->State(), dsBrowse);
      }
    }
  }
  EXPECT_EQ(Written(), std::vector<std::string>{});
  EXPECT_EQ(Stored(), before);
}

TEST_F(PostWritesChangesTest, OnlyTheChangedFieldIsWritten) {
  // Row 1 holds the bytes in Note, row 2 in OldTable_Name: each time another field changes.
  query_->SetRecNo(1);
  query_->Edit();
  query_->FieldByName("Price")->SetAsString("2.5");
  query_->FieldByName("OldTable_Name")->SetValue(query_->FieldByName("OldTable_Name")->Value());
  query_->Post();
  query_->SetRecNo(2);
  query_->Edit();
  query_->FieldByName("Note")->SetAsString("deux");
  query_->Post();

  EXPECT_EQ(Written(), (std::vector<std::string>{"Price", "Note"}));
  EXPECT_EQ(Stored(), (std::vector<std::string>{
                          "1|text|6F6E65|real|2.5|text|C328FF",
                          "2|text|C328FF|real|0.30000000000000004|text|64657578",
                      }));
}

}  // namespace
