#pragma once

#include <string_view>

namespace data {

// Whether two names are equal ignoring letter case: ASCII letters, and the Latin-1 and Cyrillic
// letters of UTF-8 text, so that a Russian column name matches in either case as well.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Whether two names are equal ignoring the case of ASCII letters only.
bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace data
