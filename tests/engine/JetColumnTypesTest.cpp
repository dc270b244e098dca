// The column types of the program's CREATE TABLE on each engine: a value a type holds is stored
// exactly as given, one it does not hold is refused in the program's words and nothing is
// stored.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/dialect/JetTypes.h"
#include "support/TestDatabase.h"

namespace {

using engine::Bytes;
using engine::ConnectionString;
using engine::EngineError;
using engine::Value;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::Engine;
using testing_support::TestDatabase;
using Kind = EngineError::Kind;
using Rows = std::vector<std::string>;

// One row of the type table below, filled in order by aggregate initialisation. A row giving only
// type, value and stored expects the insert to succeed. A row whose stored is empty expects a
// Constraint refusal whose message ends in holds.
struct TypeCase {
  const char* type;  // as the CREATE TABLE writes it
  Value value;
  // As read back; nothing when the value does not fit.
  std::optional<std::string> stored;
  // When the server shows the stored value otherwise ("t" for a true boolean).
  std::optional<std::string> stored_on_server = std::nullopt;
  // The end of the refusal, after "does not fit its type ...: it holds ".
  std::string holds = "";
  // The server words the refusal otherwise: in its own words where it names no column (a number
  // it cannot read), or with its own name for the type.
  bool worded_otherwise_on_server = false;
};

// gtest calls this to print a parameter in failure output. It shows the column type and the kind
// of the bound value, and adds the text itself only for a text value, e.g. "bit <- Text '1'".
void PrintTo(const TypeCase& c, std::ostream* out) {
  *out << c.type << " <- " << engine::TypeName(c.value.type());
  if (c.value.type() == Value::Type::Text) *out << " '" << c.value.AsText() << "'";
}

// Shared message tails, used by every refused row of the type they describe, so each wording is
// written once.
const std::string kCurrency =
    "exact numbers with at most 15 digits before the decimal point and 4 after it";
const std::string kDecimal52 =
    "exact numbers with at most 3 digits before the decimal point and 2 after it";
const std::string kDateTime =
    "dates and times from 0100-01-01 00:00:00 to 9999-12-31 23:59:59, written YYYY-MM-DD HH:MM:SS";
const std::string kGuid =
    "GUIDs, written as 8, 4, 4, 4 and 12 hexadecimal digits joined by hyphens";

// Every row runs on every engine, and refused rows sit just past the bounds that accepted rows
// reach. For example, currency takes -999999999999999.9999 (15 digits, 4 after the point) but
// refuses 12.34567 (5 after it) and 1000000000000000 (16 before it).
const TypeCase kCases[] = {
    {"currency", "12.34", "12.34"},
    {"currency", "-999999999999999.9999", "-999999999999999.9999"},
    {"currency", "0.0001", "0.0001"},
    {"currency", std::int64_t{5}, "5"},
    {"currency", Value(), "NULL"},
    {"currency", "12.34567", std::nullopt, std::nullopt, kCurrency},
    {"currency", "1000000000000000", std::nullopt, std::nullopt, kCurrency},
    {"currency", "12,5", std::nullopt, std::nullopt, kCurrency, true},
    {"currency", "abc", std::nullopt, std::nullopt, kCurrency, true},
    {"decimal(5,2)", "123.45", "123.45"},
    {"decimal(5,2)", "-0.5", "-0.5"},
    {"decimal(5,2)", "1234.5", std::nullopt, std::nullopt, kDecimal52},
    {"decimal(5,2)", "1.234", std::nullopt, std::nullopt, kDecimal52},
    {"decimal(3)", "-999", "-999"},
    {"decimal(3)", "1000", std::nullopt, std::nullopt, "exact whole numbers of at most 3 digits"},
    {"decimal(3)", "1.5", std::nullopt, std::nullopt, "exact whole numbers of at most 3 digits"},
    {"decimal", "123456789012345678", "123456789012345678"},
    {"datetime", "2024-02-29 23:59:59", "2024-02-29 23:59:59"},
    {"datetime", "0100-01-01 00:00:00", "0100-01-01 00:00:00"},
    {"datetime", "9999-12-31 23:59:59", "9999-12-31 23:59:59"},
    {"datetime", "2024-01-02 03:04:05.5", std::nullopt, std::nullopt, kDateTime},
    {"datetime", "0099-12-31 23:59:59", std::nullopt, std::nullopt, kDateTime},
    {"datetime", "2023-02-29 10:00:00", std::nullopt, std::nullopt, kDateTime},
    {"datetime", "yesterday noon", std::nullopt, std::nullopt, kDateTime},
    {"bit", std::int64_t{1}, "1", "t"},
    {"bit", std::int64_t{0}, "0", "f"},
    {"bit", "1", "1", "t"},
    {"bit", std::int64_t{2}, std::nullopt, std::nullopt, "1 for yes and 0 for no"},
    {"bit", std::int64_t{-1}, std::nullopt, std::nullopt, "1 for yes and 0 for no"},
    {"guid", "6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
    {"guid", "6f9619ff-8b86-d011-b42d-00c04fc964f", std::nullopt, std::nullopt, kGuid},
    {"guid", "not a guid", std::nullopt, std::nullopt, kGuid},
    {"longbinary", Bytes{std::byte{0}, std::byte{1}, std::byte{0xff}}, "0001FF"},
    {"longbinary", Bytes{}, ""},
    {"byte", std::int64_t{255}, "255"},
    {"byte", std::int64_t{256}, std::nullopt, std::nullopt, "whole numbers from 0 to 255"},
    {"smallint", std::int64_t{-32768}, "-32768"},
    {"smallint", std::int64_t{32768}, std::nullopt, std::nullopt,
     "whole numbers from -32768 to 32767"},
    {"single", 0.5, "0.5"},
    {"single", 1e39, std::nullopt, std::nullopt,
     "numbers of single precision, up to about 3.4E38 in size", true},
    {"memo", "0042", "0042"},
};

// SetUp makes a new database on the parameter's engine for each test, so the table T created by
// one case never meets another.
class JetColumnTypes : public ::testing::TestWithParam<std::tuple<Engine, TypeCase>> {
 protected:
  void SetUp() override { RECORDCOPY_CREATE_DATABASE(db_, std::get<0>(GetParam())); }

  std::unique_ptr<TestDatabase> db_;
};

TEST_P(JetColumnTypes, StoreWhatTheTypeHoldsExactlyAndRefuseTheRest) {
  const TypeCase& c = std::get<1>(GetParam());
  // Only the Postgres engine counts as the server for the fields named on_server.
  const bool server = db_->engine() == Engine::Postgres;
  auto connection = engine::Connect(ConnectionString::Parse(db_->ConnectionString()));
  connection->Execute(std::string("create table T (c ") + c.type + ")");
  auto insert = connection->Prepare("insert into T (c) values (?)");
  insert->Bind(0, c.value);
  // Binary columns are read back as upper-case hexadecimal so that bytes compare as text. Bytes
  // {0, 1, 0xff} read "0001FF": Postgres gets there through encode plus upper, the other engines
  // through hex.
  const std::string read = std::string(c.type) == "longbinary"
                               ? (server ? "upper(encode(\"c\", 'hex'))" : "hex(\"c\")")
                               : "\"c\"";
  // Accepted value: Step gives no row, and the table then holds exactly the one expected text. A
  // value changed on the way in, such as "0042" read back as 42, fails here.
  if (c.stored) {
    EXPECT_FALSE(insert->Step());
    // The server text is used only when the engine is Postgres and the row gives one. So bit 1
    // expects "t" there and "1" elsewhere.
    const std::string expected = server && c.stored_on_server ? *c.stored_on_server : *c.stored;
    EXPECT_EQ(db_->Rows("select " + read + " from \"T\""), Rows{expected});
    return;
  }
  // Refused value: Step must throw, and CaughtEngineError hands back the error it threw.
  const EngineError error = CaughtEngineError([&] { insert->Step(); });
  // Streaming the kind name and message shows what was actually raised when the kind is not
  // Constraint.
  EXPECT_EQ(error.kind(), Kind::Constraint) << KindName(error.kind()) << " " << error.Message();
  // Only the exact wording is skipped, and only on Postgres for rows marked worded otherwise. The
  // kind and the empty table are still checked there.
  if (!(server && c.worded_otherwise_on_server)) {
    EXPECT_EQ(error.Message(), "The value " + engine::ShownValue(c.value) +
                                   " for column \"c\" of table \"T\" does not fit its type " +
                                   c.type + ": it holds " + c.holds + ".");
  }
  // A refusal must leave no row behind, not even a converted or shortened value.
  EXPECT_EQ(db_->Rows("select count(*) from \"T\""), Rows{"0"});
}

// Each instance is named by its engine followed by the running index over all engine and case
// pairs, e.g. the engine name then "_7".
std::string Name(const ::testing::TestParamInfo<std::tuple<Engine, TypeCase>>& info) {
  return testing_support::EngineParamName(std::get<0>(info.param)) + "_" +
         std::to_string(info.index);
}

// Combine pairs each engine with each row of kCases.
INSTANTIATE_TEST_SUITE_P(Engines, JetColumnTypes,
                         ::testing::Combine(::testing::ValuesIn(testing_support::AllEngines()),
                                            ::testing::ValuesIn(kCases)),
                         Name);

// One fresh database per engine, made in SetUp as for JetColumnTypes.
class OnEachEngine : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { RECORDCOPY_CREATE_DATABASE(db_, GetParam()); }

  std::unique_ptr<TestDatabase> db_;
};

// A counter column hands out one more than the largest id in the table, whether that id was given
// explicitly or numbered by the engine.
TEST_P(OnEachEngine, ACounterNumbersOnAfterTheLargestNumberInserted) {
  auto connection = engine::Connect(ConnectionString::Parse(db_->ConnectionString()));
  connection->Execute("create table Numbered (id counter, name text(10))");
  auto given = connection->Prepare("insert into Numbered (id, name) values (?, ?)");
  // 3 comes after 100 so that the next number is shown to follow the largest id, 100, and not the
  // last one inserted, 3.
  for (const auto& [id, name] :
       {std::pair{7, "seven"}, std::pair{100, "hundred"}, std::pair{3, "three"}}) {
    given->Bind(0, id);
    given->Bind(1, name);
    EXPECT_FALSE(given->Step());
  }
  connection->Execute("insert into Numbered (name) values ('next')");
  // 100 + 1. A counter that followed the last insert would give 4 instead.
  EXPECT_EQ(connection->LastInsertRowId(), 101);
  // An id given through a statement with no column list moves the counter too, so the next number
  // is 201.
  connection->Execute("insert into Numbered values (200, 'given')");
  connection->Execute("insert into Numbered (name) values ('after')");
  EXPECT_EQ(connection->LastInsertRowId(), 201);
  EXPECT_EQ(db_->Rows("select \"id\", \"name\" from \"Numbered\" order by 1"),
            (Rows{"3|three", "7|seven", "100|hundred", "101|next", "200|given", "201|after"}));
  // Another connection numbers on from there too.
  auto other = engine::Connect(ConnectionString::Parse(db_->ConnectionString()));
  // The next number does not depend on the connection: a second connection continues at 202.
  other->Execute("insert into Numbered (name) values ('other')");
  EXPECT_EQ(other->LastInsertRowId(), 202);
}

// A text(3) column refuses a four-character value. The message quotes the value only when exactly
// one bound parameter is stored alone into that column.
TEST_P(OnEachEngine, AMisfitIsNamedWhenOneParameterAloneHoldsIt) {
  auto connection = engine::Connect(ConnectionString::Parse(db_->ConnectionString()));
  // The seeded row k=1, c='a' must come through every case below unchanged.
  connection->Execute("create table T (k integer, c text(3))");
  connection->Execute("insert into T (k, c) values (1, 'a')");
  const std::string kText3 =
      "for column \"c\" of table \"T\" does not fit its type text(3): it holds text of at most "
      "3 characters.";
  // Each case holds a statement, its values in bind order, and the whole message expected.
  const struct {
    const char* sql;
    std::vector<Value> values;
    std::string says;
  } cases[] = {
      {"insert into T (k, c) values (1, ?)", {Value("abcd")}, "The value 'abcd' " + kText3},
      {"insert into T (c, k) values (?, ? + 1)",
       {Value("abcd"), Value(1)},
       "The value 'abcd' " + kText3},
      // Two rows: either value may be the one that does not fit.
      {"insert into T (k, c) values (1, ?), (2, ?)",
       {Value("ab"), Value("abcd")},
       "The value " + kText3},
      {"update T set k = 2, c = ? where k = 1", {Value("wxyz")}, "The value 'wxyz' " + kText3},
  };
  // Each statement is prepared afresh and bound at zero-based positions that follow the order of
  // its ? marks.
  for (const auto& c : cases) {
    auto statement = connection->Prepare(c.sql);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      statement->Bind(static_cast<int>(i), c.values[i]);
    }
    const EngineError error = CaughtEngineError([&] { statement->Step(); });
    EXPECT_EQ(error.kind(), Kind::Constraint) << c.sql;
    EXPECT_EQ(error.Message(), c.says) << c.sql;
  }
  // Every refused insert and update stored nothing, so only the seeded row remains.
  EXPECT_EQ(db_->Rows("select \"k\", \"c\" from \"T\""), Rows{"1|a"});
}

// Each instance is named by its engine alone.
INSTANTIATE_TEST_SUITE_P(Engines, OnEachEngine, ::testing::ValuesIn(testing_support::AllEngines()),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return testing_support::EngineParamName(info.param);
                         });

}  // namespace
