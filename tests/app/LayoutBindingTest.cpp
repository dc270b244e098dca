// The stored layout bound to another database file: the window connects to exactly that file,
// whatever characters its path holds.
#include <gtest/gtest.h>

#include "app/LayoutBinding.h"
#include "app/Main.h"
#include "engine/ConnectionString.h"
#include "forms/Application.h"
#include "support/MessageBoxWatcher.h"
#include "support/TempDatabase.h"

namespace {

TEST(LayoutBindingTest, TheWindowConnectsToTheFileNamedWhateverItsPathHolds) {
  Application->Initialize();
  for (const char* name :
       {"plain.db", "it's.db", "semi;colon.db", "quote\".db", "русский.db", "with space.db"}) {
    SCOPED_TRACE(name);
    testing_support::TempDatabase db(name);
    db.CreateOldTable(1);
    testing_support::MessageBoxWatcher watcher;
    TForm1 form(nullptr, BindLayoutToDatabase(StoredMainLayout(), db.path().string()));
    EXPECT_TRUE(watcher.shown().empty()) << watcher.texts().front().toStdString();
    EXPECT_TRUE(form.ADOConnection1->Connected());
    EXPECT_EQ(
        engine::ConnectionString::Parse(form.ADOConnection1->ConnectionString()).Get("Data Source"),
        db.path().string());
  }
}

TEST(LayoutBindingTest, ALayoutWithoutADataSourceIsRefused) {
  EXPECT_THROW(BindLayoutToDatabase("object Form1: TForm1\nend\n", "/x.db"), Exception);
  EXPECT_THROW(BindLayoutToDatabase("ConnectionString = 'Data Source=\"/unterminated", "/x.db"),
               Exception);
}

}  // namespace
