#include "LibmdbReading.h"

#include <mdbtools.h>

#include <memory>
#include <stdexcept>

namespace import_testing {

std::string Digest(const unsigned char* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return "bytes:" + std::to_string(size) + ":" + std::to_string(hash);
}

namespace {

std::string OleDigest(MdbHandle* mdb, MdbColumn* col) {
  std::size_t size = 0;
  void* data = mdb_ole_read_full(mdb, col, &size);
  std::string digest = Digest(static_cast<const unsigned char*>(data), size);
  free(data);
  return digest;
}

}  // namespace

LibmdbTable ReadWithLibmdb(const std::filesystem::path& file, const std::string& name) {
  constexpr std::size_t kBindSize = 1 << 20;  // whole memos
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) throw std::runtime_error("libmdb cannot open " + file.string());
  mdb_set_bind_size(mdb, kBindSize);
  mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
  mdb_set_shortdate_fmt(mdb, "%Y-%m-%d %H:%M:%S");
  mdb_set_boolean_fmt_numbers(mdb);
  mdb_read_catalog(mdb, MDB_TABLE);
  std::string table_name = name;
  MdbTableDef* table = mdb_read_table_by_name(mdb, table_name.data(), MDB_TABLE);
  if (table == nullptr) {
    mdb_close(mdb);
    throw std::runtime_error("libmdb finds no table " + name);
  }
  mdb_read_columns(table);
  LibmdbTable result;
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
        row.push_back(lengths[i] == 0 ? std::string() : OleDigest(mdb, col));
      } else {
        row.emplace_back(bound[i].get());
      }
    }
    result.rows.push_back(std::move(row));
  }
  mdb_free_tabledef(table);
  mdb_close(mdb);
  return result;
}

std::filesystem::path TestFile(const std::string& name) {
  return std::filesystem::path(RECORDCOPY_IMPORT_TEST_DATA) / name;
}

}  // namespace import_testing
