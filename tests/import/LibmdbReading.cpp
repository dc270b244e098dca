/*
 * Reads Access tables through libmdb into rows of text, and writes values read back from a target
 * as the same text, so that tests compare the two as sorted strings. ReadWithLibmdb binds every
 * column to its own buffer, asks libmdb for one date format and for numeric booleans, and replaces
 * OLE data by a digest of its bytes. Canonical and CanonicalLibmdb bring the two sides to one
 * form, and ComparableRows joins and sorts the rows. RecordOneRowMore, MakeFirstRowNull and
 * SetColumnType find a file offset through libmdb, close the file, and then rewrite bytes of the
 * copy with an fstream.
 */
#include "LibmdbReading.h"

#include <mdbtools.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace import_testing {

// 64-bit FNV-1a over the bytes, with the size in the text. Empty input keeps the starting value
// and gives "bytes:0:1469598103934665603". libmdb's OLE data and a target's blobs both go through
// this, so equal bytes give equal text.
std::string Digest(const unsigned char* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return "bytes:" + std::to_string(size) + ":" + std::to_string(hash);
}

namespace {

std::string OleDigest(MdbHandle* mdb, MdbColumn* col) {
  std::size_t size = 0;
  // The whole OLE value is read into memory, and that memory is released with free once it has
  // been hashed.
  void* data = mdb_ole_read_full(mdb, col, &size);
  std::string digest = Digest(static_cast<const unsigned char*>(data), size);
  free(data);
  return digest;
}

}  // namespace

LibmdbTable ReadWithLibmdb(const std::filesystem::path& file, const std::string& name) {
  // Each column gets a buffer of 1 << 20 = 1048576 bytes, so whole memo texts fit.
  constexpr std::size_t kBindSize = 1 << 20;  // whole memos
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) throw std::runtime_error("libmdb cannot open " + file.string());
  mdb_set_bind_size(mdb, kBindSize);
  // Long and short dates use the same format, so every date reads as e.g. "2021-12-02 00:00:00",
  // as DateTestRows writes it. Numeric booleans match Canonical's "1" and "0".
  mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
  mdb_set_shortdate_fmt(mdb, "%Y-%m-%d %H:%M:%S");
  mdb_set_boolean_fmt_numbers(mdb);
  mdb_read_catalog(mdb, MDB_TABLE);
  // A copy, because mdb_read_table_by_name takes a non-const char*.
  std::string table_name = name;
  MdbTableDef* table = mdb_read_table_by_name(mdb, table_name.data(), MDB_TABLE);
  if (table == nullptr) {
    mdb_close(mdb);
    throw std::runtime_error("libmdb finds no table " + name);
  }
  mdb_read_columns(table);
  LibmdbTable result;
  // The buffers are owned here and live until the return. libmdb numbers bound columns from 1,
  // hence i + 1.
  std::vector<std::unique_ptr<char[]>> bound(table->num_cols);
  std::vector<int> lengths(table->num_cols);
  for (unsigned i = 0; i < table->num_cols; ++i) {
    const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    result.columns.emplace_back(col->name);
    result.types.push_back(col->col_type);
    bound[i] = std::make_unique<char[]>(kBindSize);
    mdb_bind_column(table, static_cast<int>(i) + 1, bound[i].get(), &lengths[i]);
  }
  mdb_rewind_table(table);
  while (mdb_fetch_row(table)) {
    std::vector<std::string> row;
    for (unsigned i = 0; i < table->num_cols; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
      if (col->col_type == MDB_OLE) {
        // An OLE column of length 0 becomes "", the same text Canonical gives a null. Otherwise
        // its bytes are read whole and digested.
        row.push_back(lengths[i] == 0 ? std::string() : OleDigest(mdb, col));
      } else {
        // The bound buffer holds the value's text up to its terminating zero.
        row.emplace_back(bound[i].get());
      }
    }
    result.rows.push_back(std::move(row));
  }
  mdb_free_tabledef(table);
  mdb_close(mdb);
  return result;
}

namespace {

// Drops trailing zeros and then a bare point, only when there is a point: "18.0000" becomes "18",
// "0.0500" becomes "0.05", and "100" is left as it is.
std::string TrimDecimal(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A value as the comparison writes it for both sides: what libmdb's text would say.
}  // namespace

// A null becomes "". Currency floats are written with four places and then trimmed, so 18.0 gives
// "18". Singles are narrowed to float and written with 8 digits; other floats get 16. Text dates
// lose a 'T' at index 10, so "2021-12-02T00:00:00" becomes "2021-12-02 00:00:00". Text booleans
// become "1" or "0".
std::string Canonical(const engine::Value& value, int type) {
  char text[64];
  switch (value.type()) {
    case engine::Value::Type::Null:
      return "";
    case engine::Value::Type::Integer:
      return std::to_string(value.AsInteger());
    case engine::Value::Type::Float:
      if (type == MDB_MONEY) {
        // A server hands an exact number over as a float: four places are all it has.
        std::snprintf(text, sizeof text, "%.4f", value.AsFloat());
      } else if (type == MDB_FLOAT) {
        std::snprintf(text, sizeof text, "%.8g", static_cast<float>(value.AsFloat()));
      } else {
        std::snprintf(text, sizeof text, "%.16g", value.AsFloat());
      }
      return type == MDB_MONEY || type == MDB_NUMERIC ? TrimDecimal(text) : text;
    case engine::Value::Type::Text: {
      std::string t = value.AsText();
      if (type == MDB_MONEY || type == MDB_NUMERIC) return TrimDecimal(t);
      if (type == MDB_DATETIME && t.size() > 10 && t[10] == 'T') t[10] = ' ';
      if (type == MDB_BOOL) return t == "true" || t == "t" || t == "1" || t == "-1" ? "1" : "0";
      return t;
    }
    case engine::Value::Type::Blob: {
      const engine::Bytes& bytes = value.AsBlob();
      return import_testing::Digest(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size());
    }
  }
  return "";
}

std::string CanonicalLibmdb(const std::string& text, int type) {
  // Only currency and numeric text is trimmed, as Canonical trims the target's side.
  if (type == MDB_MONEY || type == MDB_NUMERIC) return TrimDecimal(text);
  return text;
}

std::vector<std::string> ComparableRows(const LibmdbTable& source) {
  std::vector<std::string> rows;
  for (const auto& values : source.rows) {
    std::string row;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Each field is followed by the unit separator 0x1F, so the boundaries between fields stay
      // apart in the joined row. The rows are then sorted.
      row += CanonicalLibmdb(values[i], source.types[i]) + "\x1f";
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> ComparableRows(const std::vector<std::vector<engine::Value>>& rows,
                                        const LibmdbTable& source) {
  std::vector<std::string> result;
  for (const auto& values : rows) {
    std::string row;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // types are taken by position, so the target's values must come in the order of
      // source.columns.
      row += Canonical(values[i], source.types[i]) + "\x1f";
    }
    result.push_back(row);
  }
  std::sort(result.begin(), result.end());
  return result;
}

// The dates as Access stores them (days since 1899-12-30: 44532, 2958101, -728, -363, 2, -463126,
// -462760, -462395), worked out by hand; the file's texts say what each row tries.
const std::vector<std::vector<engine::Value>>& DateTestRows() {
  // Built once on first use and returned by reference.
  static const std::vector<std::vector<engine::Value>> rows = {
      {1, "2021-12-02 00:00:00", "2021-12-02 00:00:00", "2021-12-02 00:00:00", "Hello", "Hello"},
      {2, "9999-01-01 00:00:00", "9999-01-01 00:00:00", "9999-01-01 00:00:00", "Year 9999",
       "Year 1999"},
      {3, "1898-01-01 00:00:00", "1899-01-01 00:00:00", "1900-01-01 00:00:00", "Pre-1900 years",
       "Pre-1900 years"},
      {4, "0632-01-01 00:00:00", "0633-01-01 00:00:00", "0634-01-01 00:00:00", "Pre-1000 years",
       "Pre-1000 years"},
      {5, "2021-12-02 00:00:00", "2021-12-02 00:00:00", "2021-12-02 00:00:00",
       "Escaped new line \\r\\n in field", "Escaped new line \\r\\n in field"},
      {6, "2021-12-02 00:00:00", "2021-12-02 00:00:00", "2021-12-02 00:00:00",
       "New line\r\nin field", "No new line"},
  };
  return rows;
}

// Adds one to the table's recorded row count, a little-endian 32-bit value at byte 12 of its
// definition page, with pages taken as 2048 bytes. For Orders, 830 becomes 831. The libmdb handle
// is closed before the file is opened for writing.
void RecordOneRowMore(const std::filesystem::path& file, const std::string& table) {
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) throw std::runtime_error("libmdb cannot open " + file.string());
  mdb_read_catalog(mdb, MDB_TABLE);
  const MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, table.c_str());
  if (entry == nullptr) throw std::runtime_error("libmdb finds no table " + table);
  constexpr long kJet3PageSize = 2048;
  constexpr long kRowCount = 12;  // in the table's definition page
  const long at = static_cast<long>(entry->table_pg) * kJet3PageSize + kRowCount;
  mdb_close(mdb);
  std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char count[4];
  bytes.seekg(at);
  bytes.read(reinterpret_cast<char*>(count), 4);
  // Builds the count from its four little-endian bytes, lowest byte first.
  std::uint32_t rows = count[0] | count[1] << 8 | count[2] << 16 | std::uint32_t{count[3]} << 24;
  ++rows;
  for (int i = 0; i < 4; ++i) count[i] = static_cast<unsigned char>(rows >> (8 * i));
  bytes.seekp(at);
  bytes.write(reinterpret_cast<const char*>(count), 4);
}

namespace {

// The table `name` of the open file `mdb`, with its columns, or an exception.
MdbTableDef* OpenTable(MdbHandle* mdb, const std::string& name) {
  // Reads the catalogue, then the table and its columns, so the caller can look columns up.
  mdb_read_catalog(mdb, MDB_TABLE);
  std::string table_name = name;
  MdbTableDef* table = mdb_read_table_by_name(mdb, table_name.data(), MDB_TABLE);
  if (table == nullptr) throw std::runtime_error("libmdb finds no table " + name);
  mdb_read_columns(table);
  return table;
}

MdbColumn* FindColumn(MdbTableDef* table, const std::string& name) {
  for (unsigned i = 0; i < table->num_cols; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    // The first column whose name matches exactly; a missing name throws.
    if (name == col->name) return col;
  }
  throw std::runtime_error("libmdb finds no column " + name);
}

void Patch(const std::filesystem::path& file, long at, unsigned char byte) {
  // Overwrites the single byte at offset at and leaves the rest of the file unchanged.
  std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
  bytes.seekp(at);
  bytes.put(static_cast<char>(byte));
}

}  // namespace

void MakeFirstRowNull(const std::filesystem::path& file, const std::string& name,
                      const std::string& column) {
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) throw std::runtime_error("libmdb cannot open " + file.string());
  MdbTableDef* table = OpenTable(mdb, name);
  // row_col_num is the column's bit in the row's null mask.
  const int bit = FindColumn(table, column)->row_col_num;
  mdb_rewind_table(table);
  // Reads the table's first data page, whose row 0 is the row changed.
  if (mdb_read_next_dpg(table) <= 0) throw std::runtime_error("no data page in " + name);
  int start = 0;
  std::size_t size = 0;
  // mdb_find_row gives row 0's start and size within pg_buf, the page just read.
  mdb_find_row(mdb, 0, &start, &size);
  const long page = static_cast<long>(mdb->cur_pg) * static_cast<long>(mdb->fmt->pg_size);
  // The null mask ends the row, a bit per column, set for a value.
  const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
  // The row starts with its column count: one byte in Jet3 files, two little-endian bytes
  // otherwise.
  const int columns = jet3 ? mdb->pg_buf[start] : mdb->pg_buf[start] | mdb->pg_buf[start + 1] << 8;
  // The mask takes (columns + 7) / 8 bytes at the row's end: 10 columns take 2. page turns the
  // position in the page into a file offset.
  const long mask = page + start + static_cast<long>(size) - (columns + 7) / 8;
  const unsigned char byte =
      mdb->pg_buf[mask - page + bit / 8] & static_cast<unsigned char>(~(1u << (bit % 8)));
  mdb_free_tabledef(table);
  mdb_close(mdb);
  Patch(file, mask + bit / 8, byte);
}

// Writes type as the first byte of the column's descriptor in the table's definition page. The
// descriptors come after the real-index entries, so the first one is found past
// tab_cols_start_offset and num_real_idxs entries.
void SetColumnType(const std::filesystem::path& file, const std::string& name,
                   const std::string& column, unsigned char type) {
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) throw std::runtime_error("libmdb cannot open " + file.string());
  MdbTableDef* table = OpenTable(mdb, name);
  const int number = FindColumn(table, column)->col_num;
  const MdbFormatConstants& fmt = *mdb->fmt;
  const long page = static_cast<long>(table->entry->table_pg) * static_cast<long>(fmt.pg_size);
  const long first = fmt.tab_cols_start_offset + table->num_real_idxs * fmt.tab_ridx_entry_size;
  std::ifstream in(file, std::ios::binary);
  long at = -1;
  for (unsigned i = 0; i < table->num_cols; ++i) {
    const long entry = page + first + static_cast<long>(i) * fmt.tab_col_entry_size;
    unsigned char bytes[2];
    in.seekg(entry + fmt.col_num_offset);
    in.read(reinterpret_cast<char*>(bytes), 2);
    // A descriptor matches when its two-byte little-endian column number equals col_num. at is
    // left at -1 if none does.
    if ((bytes[0] | bytes[1] << 8) == number) at = entry;
  }
  mdb_free_tabledef(table);
  mdb_close(mdb);
  if (at < 0) throw std::runtime_error("no descriptor of column " + column);
  Patch(file, at, type);
}

std::filesystem::path TestFile(const std::string& name) {
  // Test files are found in the folder that RECORDCOPY_IMPORT_TEST_DATA names.
  return std::filesystem::path(RECORDCOPY_IMPORT_TEST_DATA) / name;
}

}  // namespace import_testing

namespace engine {

// gtest finds this through the Value argument's namespace and uses it in failure messages: text in
// quotes, blobs by their size.
void PrintTo(const Value& value, std::ostream* out) {
  switch (value.type()) {
    case Value::Type::Null:
      *out << "NULL";
      break;
    case Value::Type::Integer:
      *out << value.AsInteger();
      break;
    case Value::Type::Float:
      *out << value.AsFloat();
      break;
    case Value::Type::Text:
      *out << '"' << value.AsText() << '"';
      break;
    case Value::Type::Blob:
      *out << value.AsBlob().size() << " bytes";
      break;
  }
}

}  // namespace engine
