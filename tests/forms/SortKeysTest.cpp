// Collation keys in one buffer against QCollator's own order, over a large set of names such as
// a table of the world's towns holds.
#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "forms/RowArrangement.h"
#include "forms/SortKeys.h"

namespace {

// Town-like names: Latin with and without accents (precomposed and decomposed), Cyrillic, Greek,
// letter case mixed, digits, punctuation and spaces, with many names repeated exactly or up to
// case, so that ties and near-ties are common.
std::vector<std::string> TownNames(std::size_t count) {
  static const char* const kParts[] = {
      "san",   "San",   "SAN",    "saint", "Saint-", "St.",    "new ",       "New",    "york",
      "York",  "bad ",  "Bad",    "köln",  "Köln",   "koln",   "Ko\u0308ln", "zürich", "Zurich",
      "ÅRHUS", "århus", "aarhus", "Łódź",  "lodz",   "Москва", "москва",     "Ёлки",   "елки",
      "Орёл",  "орел",  "Αθήνα",  "αθηνα", "-",      "'",      " ",          "  ",     ".",
      "(",     ")",     "1",      "2",     "10",     "02",     "ß",          "ss",     "æ",
      "ae",    "Œ",     "oe",     "ñ",     "n",      "ç",      "c",          "i",      "İ",
      "ı",     "I",     "ǅ",      "dž",    "\u00A0", "ﬁ",      "fi",         "ａ",     "a",
      "A",     "z",     "Z",      "ð",     "þ",      "ø",      "o",          "ő",      "ö"};
  // The number of entries in kParts.
  constexpr std::size_t kPartCount = sizeof kParts / sizeof kParts[0];
  // A fixed seed gives the same names on every run, so a failure repeats.
  std::mt19937 random(171075);
  std::vector<std::string> names;
  names.reserve(count);
  // The first name is always the empty string.
  names.emplace_back();  // an empty name
  while (names.size() < count) {
    // Once more than 10 names exist, about one new name in five is an exact copy of a random
    // earlier one.
    if (names.size() > 10 && random() % 5 == 0) {
      names.push_back(names[random() % names.size()]);  // a tie
      continue;
    }
    std::string name;
    // Each fresh name joins 1 to 5 random parts.
    const std::size_t parts = 1 + random() % 5;
    for (std::size_t i = 0; i < parts; ++i) name += kParts[random() % kPartCount];
    names.push_back(std::move(name));
  }
  return names;
}

// The order QCollator gives: std::stable_sort of its sort keys.
std::vector<std::uint32_t> CollatorOrder(const QCollator& collator,
                                         const std::vector<std::string>& names) {
  std::vector<QCollatorSortKey> keys;
  keys.reserve(names.size());
  for (const std::string& name : names)
    keys.push_back(collator.sortKey(QString::fromStdString(name)));
  // Sorting starts from the identity order 0 … n−1, so stable_sort leaves names with equal keys in
  // their input order, the tie order the keys must match.
  std::vector<std::uint32_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a].compare(keys[b]) < 0; });
  return order;
}

void ExpectSameOrder(const QCollator& collator, const std::vector<std::string>& names) {
  forms::CollationKeys keys(collator, names.size());
  for (const std::string& name : names) keys.Add(name);
  // The callable passed to Order does nothing here.
  const std::vector<std::uint32_t> ours = keys.Order([] {});
  const std::vector<std::uint32_t> expected = CollatorOrder(collator, names);
  ASSERT_EQ(ours.size(), expected.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // On a mismatch the message shows the name found and the name expected at that position.
    ASSERT_EQ(ours[i], expected[i]) << "at " << i << ": \"" << names[ours[i]] << "\" where \""
                                    << names[expected[i]] << "\" belongs";
  }
  // Equal keys exactly where QCollator's keys are equal.
  for (std::size_t i = 0; i + 1 < ours.size(); ++i) {
    // Whether QCollator itself sees the two neighbours as equal.
    const bool equal =
        collator.sortKey(QString::fromStdString(names[ours[i]]))
            .compare(collator.sortKey(QString::fromStdString(names[ours[i + 1]]))) == 0;
    // Compare works on row numbers and must give 0 exactly when QCollator's keys are equal, so
    // ties are neither split nor merged.
    ASSERT_EQ(keys.Compare(ours[i], ours[i + 1]) == 0, equal)
        << "\"" << names[ours[i]] << "\" and \"" << names[ours[i + 1]] << "\"";
  }
}

TEST(CollationKeysTest, OrderTownNamesAsTheGridsCollatorDoes) {
  // 171075 names, the grid's own collator.
  ExpectSameOrder(forms::UserCollator(), TownNames(171075));
}

TEST(CollationKeysTest, FollowTheCollatorsLocaleAndSettings) {
  // One set of 20000 names serves every case.
  const std::vector<std::string> names = TownNames(20000);
  struct Case {
    const char* locale;
    Qt::CaseSensitivity sensitivity;
    bool numeric;
    bool ignore_punctuation;
  };
  // The cases vary case sensitivity, numeric mode and ignored punctuation under en_US, and case
  // rules under locales with their own letters.
  const Case cases[] = {
      {"en_US", Qt::CaseInsensitive, false, false}, {"en_US", Qt::CaseSensitive, true, false},
      {"en_US", Qt::CaseSensitive, false, true},    {"sv_SE", Qt::CaseSensitive, false, false},
      {"de_DE", Qt::CaseSensitive, false, false},   {"ru_RU", Qt::CaseSensitive, false, false},
      {"tr_TR", Qt::CaseInsensitive, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // Each case starts from a fresh collator for its locale before the three settings are applied.
    QCollator collator{QLocale(QString::fromLatin1(c.locale))};
    collator.setCaseSensitivity(c.sensitivity);
    collator.setNumericMode(c.numeric);
    collator.setIgnorePunctuation(c.ignore_punctuation);
    ExpectSameOrder(collator, names);
  }
}

TEST(KeptOrderTest, DescendingIsTheOrderBackwardsWithEqualKeysInTableOrder) {
  // Rows 0 … 6 sorted: 4 | 1, 5 | 0 | 2, 3, 6 (runs of equal keys, each in table order).
  const std::vector<std::uint32_t> ascending = {4, 1, 5, 0, 2, 3, 6};
  // A flag is true where the entry's key differs from the next one's, and the last flag is true:
  // 4≠1, 1=5, 5≠0, 0≠2, 2=3, 3=6, then the end.
  forms::KeptOrder kept{data::PackedIds(ascending, 7),
                        {true, false, true, true, false, false, true}};
  const auto all = [](data::RowId) { return true; };
  EXPECT_EQ(kept.Rows(false, all, [] {}), (std::vector<data::RowId>{4, 1, 5, 0, 2, 3, 6}));
  // Descending reverses the runs, {2,3,6}, {0}, {1,5}, {4}, while each run keeps its table order.
  EXPECT_EQ(kept.Rows(true, all, [] {}), (std::vector<data::RowId>{2, 3, 6, 0, 1, 5, 4}));
  const auto odd = [](data::RowId row) { return row % 2 == 1; };
  // The descending order filtered to odd rows: 3 from the first run, then 1 and 5.
  EXPECT_EQ(kept.Rows(true, odd, [] {}), (std::vector<data::RowId>{3, 1, 5}));
}

}  // namespace
