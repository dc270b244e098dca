// Field and parameter names compared as the program compares them: ignoring the case of ASCII,
// Latin-1 and Cyrillic letters, whichever letters a name mixes.
#include <gtest/gtest.h>

#include "data/Names.h"

namespace {

struct Names {
  const char* a;
  const char* b;
  bool same;
};

TEST(Names, AreTheSameIgnoringTheCaseOfEveryLetterTheyHold) {
  const Names cases[] = {
      {"OldTableID", "oldtableID", true},
      {"OldTableID", "OLDTABLEID", true},
      {"OldTableID", "OldTableIDs", false},
      {"OldTableIDs", "OldTableID", false},
      {"Price", "Prise", false},
      {"", "", true},
      {"Цена", "цЕНА", true},
      {"Ёлка", "ёлка", true},
      {"ÄrgerÖl", "ärgeröl", true},
      {"Price_Цена", "PRICE_цена", true},
      {"Цена_Price", "цена_price", true},
      {"Price", "Pricе", false},  // the last letter of the second is Cyrillic
      {"Цена", "Цена1", false},
      {"A_B", "a-b", false},
  };
  for (const Names& names : cases) {
    EXPECT_EQ(data::SameNameIgnoringCase(names.a, names.b), names.same)
        << names.a << " " << names.b;
  }
}

}  // namespace
