// Font names of the classic Windows desktop on a desktop that lacks them.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <cctype>
#include <string>
#include <vector>

#include "forms/Controls.h"

namespace testing_support {
namespace {

// One font name, with the family list ToQFont is expected to produce for it, fallbacks included.
struct FontCase {
  const char* name;
  std::vector<std::string> families;  // as the Qt font asks for them, in order
};

// Lets gtest messages show the font name instead of the struct's bytes.
void PrintTo(const FontCase& font_case, std::ostream* out) { *out << font_case.name; }

class FontFamilyTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontFamilyTest, AsksForTheNamedFamilyThenOnesOfTheSameMetrics) {
  TFont font;
  font.SetName(GetParam().name);
  font.SetHeight(-10);
  const QFont qt_font = font.ToQFont();
  std::vector<std::string> families;
  for (const QString& family : qt_font.families()) families.push_back(family.toStdString());
  EXPECT_EQ(families, GetParam().families);
  // family() reports the first of the families, which is the name exactly as given; "tahoma" keeps
  // its lower case.
  EXPECT_EQ(qt_font.family().toStdString(), GetParam().name);

  // What is drawn is the first of them that is installed.
  QString installed;
  // Walks the families in order and takes the first one the font database knows.
  for (const QString& family : qt_font.families()) {
    if (QFontDatabase::hasFamily(family)) {
      installed = family;
      break;
    }
  }
  // On a desktop with none of them installed, there is nothing to check what Qt draws against.
  if (installed.isEmpty()) GTEST_SKIP() << "none of the families is installed";
  // QFontInfo tells which family Qt actually matched, and it must be the first installed one in
  // the list.
  EXPECT_EQ(QFontInfo(qt_font).family(), installed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FontFamilyTest,
    ::testing::Values(FontCase{"MS Sans Serif",
                               {"MS Sans Serif", "Arial", "Liberation Sans", "Arimo"}},
                      FontCase{"tahoma", {"tahoma", "Arial", "Liberation Sans", "Arimo"}},
                      FontCase{"Arial", {"Arial", "Liberation Sans", "Arimo"}},
                      FontCase{"Times New Roman", {"Times New Roman", "Liberation Serif", "Tinos"}},
                      FontCase{"Courier New", {"Courier New", "Liberation Mono", "Cousine"}},
                      FontCase{"DejaVu Sans", {"DejaVu Sans"}}),
    [](const ::testing::TestParamInfo<FontCase>& info) {
      // gtest parameter names accept only letters, digits and underscores. Other characters are
      // dropped, so "MS Sans Serif" becomes "MSSansSerif".
      std::string name;
      for (char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      }
      return name;
    });

TEST(FontTest, AFontNobodyNamedLeavesTheFamilyToTheParent) {
  TFont font;
  font.SetHeight(-13);
  // A font given only a height carries no family bits in its resolve mask, so a widget using it
  // inherits its parent's family.
  EXPECT_FALSE(font.ToQFont().resolveMask() & QFont::FamiliesResolved);
  EXPECT_FALSE(font.ToQFont().resolveMask() & QFont::FamilyResolved);
}

}  // namespace
}  // namespace testing_support
