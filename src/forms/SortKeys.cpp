#include "forms/SortKeys.h"

#include <malloc.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <QLocale>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace forms {
namespace {

constexpr std::size_t kCheckEvery = std::size_t{1} << 16;

}  // namespace

CollationKeys::CollationKeys(const QCollator& collator, std::size_t expected) {
  // The settings QCollator gives ICU: its locale, Unicode normalization, and the tertiary
  // strength (case counts) unless case is to be ignored; numbers as text and punctuation as
  // characters unless asked otherwise.
  const QByteArray locale = collator.locale().name().toLatin1();
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(locale.constData(), &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("No collation for the locale " + locale.toStdString());
  }
  ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  if (collator.caseSensitivity() == Qt::CaseInsensitive) {
    ucol_setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
  }
  if (collator.numericMode())
    ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  if (collator.ignorePunctuation()) {
    ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  }
  if (U_FAILURE(status)) {
    ucol_close(collator_);
    throw std::runtime_error("The collation for " + locale.toStdString() + " cannot be set up");
  }
  starts_.reserve(expected + 1);
  starts_.push_back(0);
  // About the size of a key of a short name; the buffer doubles when keys are longer.
  bytes_.resize(std::max<std::size_t>(expected * 48, 4096));
}

CollationKeys::~CollationKeys() { ucol_close(collator_); }

void CollationKeys::Add(std::string_view utf8) {
  if (text_.size() < utf8.size() + 1) text_.resize(utf8.size() + 1);
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-16 text is never longer in units than its UTF-8 form in bytes. A malformed sequence
  // becomes U+FFFD, as QString::fromUtf8 makes it.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(text_.data()),
                       static_cast<std::int32_t>(text_.size()), &length, utf8.data(),
                       static_cast<std::int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) length = 0;
  for (;;) {
    const std::size_t room =
        std::min<std::size_t>(bytes_.size() - used_, std::numeric_limits<std::int32_t>::max());
    const std::int32_t size = ucol_getSortKey(
        collator_, reinterpret_cast<const UChar*>(text_.data()), length,
        reinterpret_cast<std::uint8_t*>(bytes_.data() + used_), static_cast<std::int32_t>(room));
    if (static_cast<std::size_t>(size) <= room) {
      used_ += static_cast<std::size_t>(size);
      break;
    }
    bytes_.resize(bytes_.size() * 2);
  }
  starts_.push_back(used_);
}

std::vector<std::uint32_t> CollationKeys::Order(const std::function<void()>& check) const {
  std::vector<std::uint32_t> order(size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::size_t compared = 0;
  // Equal keys by number: the order is the stable one without a stable sort's buffer.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (++compared % kCheckEvery == 0) check();
    const int by_key = Compare(a, b);
    return by_key < 0 || (by_key == 0 && a < b);
  });
  return order;
}

std::vector<data::RowId> KeptOrder::Rows(bool descending,
                                         const std::function<bool(data::RowId)>& keep,
                                         const std::function<void()>& check) const {
  std::vector<data::RowId> rows;
  rows.reserve(ids.size());
  const std::size_t count = ids.size();
  if (!descending) {
    for (std::size_t at = 0; at < count; ++at) {
      if ((at + 1) % kCheckEvery == 0) check();
      if (keep(ids[at])) rows.push_back(ids[at]);
    }
  } else {
    // Runs of equal keys from the last to the first, each in its own (the table's) order.
    std::size_t end = count;
    std::size_t seen = 0;
    while (end > 0) {
      std::size_t start = end - 1;
      while (start > 0 && !ends[start - 1]) --start;
      for (std::size_t at = start; at < end; ++at) {
        if (++seen % kCheckEvery == 0) check();
        if (keep(ids[at])) rows.push_back(ids[at]);
      }
      end = start;
    }
  }
  rows.shrink_to_fit();
  return rows;
}

const KeptOrder* KeptOrders::Find(int column) const {
  for (const auto& [kept_column, order] : orders_) {
    if (kept_column == column) return &order;
  }
  return nullptr;
}

void KeptOrders::Keep(int column, KeptOrder order) {
  for (auto& [kept_column, kept] : orders_) {
    if (kept_column == column) {
      kept = std::move(order);
      return;
    }
  }
  orders_.emplace_back(column, std::move(order));
}

void GiveBackFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace forms
