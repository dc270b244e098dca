#include "forms/RowArrangement.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "forms/SortKeys.h"

namespace forms {
namespace {

// How many rows a scan looks at between two calls of its check.
constexpr std::size_t kCheckEvery = std::size_t{1} << 16;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first bytes of the UTF-8 forms of the characters beyond ASCII whose case folding is an
// ASCII letter (the Kelvin sign folds to 'k', the long s to 's'): only a text holding one of
// them can match an ASCII needle other than byte for byte. Only the first plane is looked at:
// the letters beyond it fold within their own scripts.
const std::array<bool, 256>& LeadsOfFoldsToAscii() {
  static const std::array<bool, 256> leads = [] {
    std::array<bool, 256> found{};
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (QChar::toCaseFolded(c) >= 0x80) continue;
      const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
      found[static_cast<unsigned char>(utf8[0])] = true;
    }
    return found;
  }();
  return leads;
}

bool MayFoldToAscii(std::string_view text) {
  const std::array<bool, 256>& leads = LeadsOfFoldsToAscii();
  return std::any_of(text.begin(), text.end(),
                     [&](char c) { return leads[static_cast<unsigned char>(c)]; });
}

std::optional<double> NumberOf(const data::ValueRef& value) {
  switch (value.type) {
    case Variant::Type::Integer:
      return static_cast<double>(value.integer);
    case Variant::Type::Float:
      return value.number;
    default:
      return std::nullopt;
  }
}

bool IsNumeric(const TField& field) {
  return field.DataType() == ftInteger || field.DataType() == ftFloat;
}

// The sort key of a value in a numeric column: a null first, then numbers by value, then
// anything else, as one unsigned number. The order of the keys of doubles is the order of the
// doubles (a flipped sign bit, and every bit flipped for a negative one); zero is one key, and
// NaN one key above infinity.
std::uint64_t NumberKey(const data::ValueRef& value) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  if (value.IsNull()) return 0;
  const std::optional<double> number = NumberOf(value);
  if (!number) return ~std::uint64_t{0};
  double x = *number;
  if (x == 0) x = 0;
  if (std::isnan(x)) x = std::numeric_limits<double>::quiet_NaN();
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

// The ascending order of the rows `ids` (in the table's order) by a text column: nulls first, the
// others by their collation keys, rows of equal keys in the table's order.
KeptOrder SortByText(const std::vector<data::RowId>& ids, const TDataSet& dataset, int column,
                     const std::function<void()>& check) {
  std::vector<std::uint32_t> order;
  std::vector<bool> ends;
  std::vector<data::RowId> nulls;
  std::vector<data::RowId> texts;
  texts.reserve(ids.size());
  {
    CollationKeys keys(UserCollator(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if ((i + 1) % kCheckEvery == 0) check();
      const data::ValueRef value = dataset.PeekValue(ids[i], column);
      if (value.IsNull()) {
        nulls.push_back(ids[i]);
        continue;
      }
      texts.push_back(ids[i]);
      if (value.type == Variant::Type::Text) {
        keys.Add(value.bytes);
      } else {
        keys.Add(value.Text());
      }
    }
    order = keys.Order(check);
    ends.resize(ids.size(), true);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      ends[nulls.size() + i] = keys.Compare(order[i], order[i + 1]) != 0;
    }
  }
  for (std::size_t i = 0; i + 1 < nulls.size(); ++i) ends[i] = false;
  std::vector<std::uint32_t> sorted = std::move(nulls);
  sorted.reserve(ids.size());
  for (const std::uint32_t at : order) sorted.push_back(texts[at]);
  return {data::PackedIds(sorted, std::max<std::size_t>(dataset.View().Rows().IdBound(), 1)),
          std::move(ends)};
}

// The ascending order of the rows `ids` (in the table's order) by a numeric column, by
// NumberKey, rows of equal keys in the table's order.
KeptOrder SortByNumber(std::vector<data::RowId> ids, const TDataSet& dataset, int column,
                       const std::function<void()>& check) {
  const auto key_of = [&](data::RowId row) { return NumberKey(dataset.PeekValue(row, column)); };
  data::RowView::SortByNumber(ids, key_of, check);
  std::vector<bool> ends(ids.size(), true);
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
    if ((i + 1) % kCheckEvery == 0) check();
    ends[i] = key_of(ids[i]) != key_of(ids[i + 1]);
  }
  return {data::PackedIds(ids, std::max<std::size_t>(dataset.View().Rows().IdBound(), 1)),
          std::move(ends)};
}

}  // namespace

ColumnFilter::ColumnFilter(const QString& text, bool numeric_column)
    : expression_(ReadFilterExpression(text, numeric_column)) {
  if (expression_.kind != FilterExpression::Kind::kText) return;
  const std::string utf8 = text.toStdString();
  if (IsAscii(utf8)) {
    ascii_needle_.resize(utf8.size());
    std::transform(utf8.begin(), utf8.end(), ascii_needle_.begin(), AsciiLower);
  }
}

bool FiltersByNumber(const TField& field) { return IsNumeric(field); }

bool ColumnFilter::MatchesText(std::string_view shown) const {
  // An ASCII needle is searched byte by byte, ignoring ASCII case: a byte of a longer UTF-8
  // character is never an ASCII byte, so every hit is a hit, and the same answer Unicode's case
  // folding gives. Only a text holding a character that folds to ASCII needs the full search.
  if (!ascii_needle_.empty()) {
    if (std::search(shown.begin(), shown.end(), ascii_needle_.begin(), ascii_needle_.end(),
                    [](char a, char b) { return AsciiLower(a) == b; }) != shown.end()) {
      return true;
    }
    if (IsAscii(shown) || !MayFoldToAscii(shown)) return false;
  }
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()))
      .contains(expression_.text, Qt::CaseInsensitive);
}

bool ColumnFilter::Matches(const data::ValueRef& value) const {
  using Kind = FilterExpression::Kind;
  using Comparison = FilterExpression::Comparison;
  if (MatchesAll()) return true;
  if (value.IsNull()) return false;
  if (expression_.kind == Kind::kText) {
    if (value.type == Variant::Type::Text) return MatchesText(value.bytes);
    return MatchesText(value.Text());
  }
  const std::optional<double> number = NumberOf(value);
  if (!number) return false;
  if (expression_.kind == Kind::kRange) {
    return *number >= expression_.low && *number <= expression_.high;
  }
  const double bound = expression_.number;
  switch (expression_.comparison) {
    case Comparison::kEqual:
      return *number == bound;
    case Comparison::kNotEqual:
      return *number != bound;
    case Comparison::kLess:
      return *number < bound;
    case Comparison::kLessOrEqual:
      return *number <= bound;
    case Comparison::kGreater:
      return *number > bound;
    case Comparison::kGreaterOrEqual:
      return *number >= bound;
  }
  return false;
}

bool ColumnFilter::Within(const ColumnFilter& wider) const {
  if (wider.MatchesAll()) return true;
  // A text that holds the wider one's text is found only where that one is found too: letter
  // case is folded character by character, on both sides alike.
  using Kind = FilterExpression::Kind;
  return expression_.kind == Kind::kText && wider.expression_.kind == Kind::kText &&
         expression_.text.contains(wider.expression_.text, Qt::CaseInsensitive);
}

bool Narrows(const RowArrangement& narrower, const RowArrangement& wider, const TDataSet& dataset) {
  const auto sorted = [](const RowArrangement& arrangement) {
    return arrangement.order == SortOrder::kTable ? -1 : arrangement.sort_column;
  };
  if (sorted(narrower) != sorted(wider) ||
      (sorted(narrower) >= 0 && narrower.order != wider.order)) {
    return false;
  }
  const std::size_t columns = std::max(narrower.filters.size(), wider.filters.size());
  for (std::size_t column = 0; column < columns; ++column) {
    const auto text = [column](const RowArrangement& arrangement) {
      return column < arrangement.filters.size() ? arrangement.filters[column] : QString();
    };
    const bool is_numeric = static_cast<int>(column) < dataset.FieldCount() &&
                            IsNumeric(*dataset.Fields(static_cast<int>(column)));
    if (!ColumnFilter(text(narrower), is_numeric).Within(ColumnFilter(text(wider), is_numeric))) {
      return false;
    }
  }
  return true;
}

bool RowArrangement::ShowsEveryRowInTableOrder() const {
  if (sort_column >= 0 && order != SortOrder::kTable) return false;
  return std::all_of(filters.begin(), filters.end(),
                     [](const QString& text) { return text.trimmed().isEmpty(); });
}

void ArrangeDataSet(TDataSet& dataset, const RowArrangement& arrangement,
                    const std::function<void()>& check, bool among_shown, KeptOrders* kept) {
  dataset.ArrangeRows([&](data::RowView& view) {
    if (arrangement.ShowsEveryRowInTableOrder()) {
      view.Reset();
      return;
    }
    std::vector<std::pair<int, ColumnFilter>> filters;
    const int columns = std::min<int>(dataset.FieldCount(), arrangement.filters.size());
    for (int column = 0; column < columns; ++column) {
      ColumnFilter filter(arrangement.filters[column], IsNumeric(*dataset.Fields(column)));
      if (!filter.MatchesAll()) filters.emplace_back(column, std::move(filter));
    }
    const auto keep = [&](data::RowId row) {
      for (const auto& [column, filter] : filters) {
        if (!filter.Matches(dataset.PeekValue(row, column))) return false;
      }
      return true;
    };
    // Unarranged, the rows shown are every row in the order stored: the plain scan below.
    if (among_shown && view.Arranged()) {
      std::vector<data::RowId> ids;
      std::size_t seen = 0;
      if (view.size() * 4 < view.Rows().size()) {
        // A few rows shown: each is looked at where it is stored.
        view.ForEach(0, view.size(), [&](data::RowId row) {
          if (seen++ % kCheckEvery == 0) check();
          if (keep(row)) ids.push_back(row);
        });
      } else {
        // Most rows shown: the rows are read in the order they are stored, several times
        // quicker than jumping about in a sorted order, and the order shown then takes the
        // ones marked.
        std::vector<bool> kept(view.Rows().IdBound(), false);
        for (const data::RowId row : view.Select(keep, check)) kept[row] = true;
        view.ForEach(0, view.size(), [&](data::RowId row) {
          if (seen++ % kCheckEvery == 0) check();
          if (kept[row]) ids.push_back(row);
        });
        ids.shrink_to_fit();
      }
      view.Show(std::move(ids));
      return;
    }
    const int column = arrangement.sort_column;
    if (arrangement.order == SortOrder::kTable || column < 0 || column >= dataset.FieldCount()) {
      view.Show(view.Select(keep, check));
      return;
    }
    // Descending is the ascending order backwards, with rows of equal keys still in the
    // table's order. A sort of every row is kept, and the next one by the same column (the
    // other way, another filter) walks it instead of sorting again; a deleted row is skipped.
    const bool descending = arrangement.order == SortOrder::kDescending;
    const auto kept_and_shown = [&](data::RowId row) {
      return view.Rows().Contains(row) && keep(row);
    };
    if (const KeptOrder* order = kept != nullptr ? kept->Find(column) : nullptr) {
      view.Show(order->Rows(descending, kept_and_shown, check));
      return;
    }
    std::vector<data::RowId> ids = view.Select(keep, check);
    // Sorting every row for later costs little more than sorting most of them.
    const bool keeps = kept != nullptr && ids.size() * 2 >= view.Rows().size();
    if (keeps && ids.size() != view.Rows().size()) {
      ids = view.Select([](data::RowId) { return true; }, check);
    }
    KeptOrder order = IsNumeric(*dataset.Fields(column))
                          ? SortByNumber(std::move(ids), dataset, column, check)
                          : SortByText(ids, dataset, column, check);
    view.Show(order.Rows(descending, keep, check));
    if (keeps) kept->Keep(column, std::move(order));
  });
  // A sort's keys and an arrangement's lists of rows take more memory for a moment than
  // anything they leave: the allocator is made to give it back.
  if (dataset.TableRecordCount() >= static_cast<int>(kCheckEvery)) GiveBackFreedMemory();
}

QCollator UserCollator() {
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseSensitive);
  return collator;
}

}  // namespace forms
