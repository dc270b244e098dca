// The stored layout bound to another database file: the window connects to exactly that file,
// whatever characters its path holds.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of the C++ source the build's binder writes: its character literals in order.
std::string BytesOfGeneratedSource(const std::string& source) {
  std::string bytes;
  static const std::regex literal(R"('\\x([0-9a-f]{2})')");
  for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
    bytes += static_cast<char>(std::stoi((*it)[1].str(), nullptr, 16));
  }
  return bytes;
}

// The step that builds the program binds its layout with the same encoder, and the window reads
// the path back whole: quotes, a semicolon and letters beyond ASCII included.
TEST(LayoutBindingTest, TheBuildsBinderBindsAPathThatTheWindowReadsBack) {
  Application->Initialize();
  testing_support::TempDatabase db("it's; a \"quoted\" файл.db");
  db.CreateOldTable(1);
  const std::filesystem::path folder = db.path().parent_path();
  const std::filesystem::path data_source = folder / "data-source";
  std::ofstream(data_source) << db.path().string();
  const std::filesystem::path output = folder / "MainLayout.cpp";

  QProcess binder;
  binder.start(RECORDCOPY_BIND_LAYOUT,
               {RECORDCOPY_MAIN_LAYOUT, QString::fromStdString(output.string()), "StoredMainLayout",
                QString::fromStdString(data_source.string())});
  ASSERT_TRUE(binder.waitForFinished());
  ASSERT_EQ(binder.exitCode(), 0) << binder.readAllStandardError().toStdString();

  const std::string layout = BytesOfGeneratedSource(ReadFile(output));
  EXPECT_EQ(layout, BindLayoutToDatabase(ReadFile(RECORDCOPY_MAIN_LAYOUT), db.path().string()));
  testing_support::MessageBoxWatcher watcher;
  TForm1 form(nullptr, layout);
  EXPECT_TRUE(watcher.shown().empty());
  EXPECT_TRUE(form.ADOConnection1->Connected());
  EXPECT_EQ(
      engine::ConnectionString::Parse(form.ADOConnection1->ConnectionString()).Get("Data Source"),
      db.path().string());
}

TEST(LayoutBindingTest, ALayoutWithoutADataSourceIsRefused) {
  EXPECT_THROW(BindLayoutToDatabase("object Form1: TForm1\nend\n", "/x.db"), Exception);
  EXPECT_THROW(BindLayoutToDatabase("ConnectionString = 'Data Source=\"/unterminated", "/x.db"),
               Exception);
}

}  // namespace
