#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Exception.h"
#include "engine/Value.h"

// Reading a Microsoft Access file (.mdb of Jet 3 and 4, .accdb of ACE) through libmdb.
//
// libmdb trusts the file: a damaged page can send it past its buffers or round a chain of pages
// for ever. So this reader checks what libmdb would trust before handing it over (the file is
// whole pages, a page number lies inside the file, a row's fields lie inside its row, a chain of
// long-value pages ends) and decodes the values itself from the row's bytes. What it cannot check
// it notices afterwards: a table that yields fewer rows than its definition records is reported
// as damaged.
namespace import {

// An error reading the Access file: missing, not an Access database, damaged, encrypted. The
// message names the file; damage is told as "<file>: the file is damaged (<what>); nothing of
// table "<table>" was kept." or, for the file's catalog, "...; nothing was copied.".
class AccessError : public Exception {
 public:
  using Exception::Exception;
};

// The kinds of Access column, as libmdb reports them.
enum class AccessType {
  Boolean,  // Yes/No
  Byte,
  Integer,      // 16 bits
  LongInteger,  // 32 bits, also AutoNumber
  Currency,
  Single,
  Double,
  DateTime,
  Binary,  // fixed-size binary
  Text,
  OleObject,
  Memo,
  ReplicationId,
  Decimal,
  Unsupported,  // attachments, multi-value columns, anything libmdb has no reading for
};

// What a Decimal column holds: a count of digits in all and after the point.
struct DecimalDigits {
  int precision = 0;
  int scale = 0;
};

struct AccessColumn {
  std::string name;  // UTF-8, as Access stores it
  AccessType type = AccessType::Unsupported;
  // The type as Access names it, for messages: "Text", "Date/Time Extended [0x14]".
  std::string type_name;
  int text_size = 0;  // characters, for Text
  int precision = 0;  // for Decimal
  int scale = 0;      // for Decimal
  bool auto_number = false;
  // Access's Required: the column takes no null (a Yes/No column never holds one).
  bool required = false;
  // A calculated column (Access 2010 and later): `type` is the type of its result, and the rows
  // hand over the results Access stored. A calculated Decimal's digits vary by row; Survey
  // finds those the column needs.
  bool calculated = false;
  // Found by Survey: the rows whose value is null, for a Required column; for a calculated
  // Decimal, the values with more digits after the point than 28 digits in all allow, which
  // are rounded to `scale`.
  std::int64_t nulls = 0;
  std::int64_t rounded = 0;
};

struct AccessIndex {
  std::string name;
  bool primary_key = false;
  bool unique = false;
  std::vector<int> columns;  // positions in AccessTable::columns
};

struct AccessTable {
  std::string name;
  std::vector<AccessColumn> columns;
  std::vector<AccessIndex> indexes;  // primary key and unique indexes only
  std::int64_t recorded_rows = 0;    // as the table's definition records it
  // libmdb could not read every index definition of the table (it lists fewer than the table
  // records, or one without key columns it can name): `indexes` holds only those it could.
  bool keys_unreadable = false;
};

// One row as the reader hands it over: a value per column, in column order. Text is UTF-8;
// Currency and Decimal are exact decimal text ("12.3400"); DateTime is "YYYY-MM-DD HH:MM:SS";
// Boolean is 1 or 0; ReplicationId is "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; Binary and OLE
// Object are their bytes; null stays null. A Single is the double that the shortest decimal
// reading back to the same float stands for (0.05, not 0.0500000007450581).
using AccessRow = std::vector<engine::Value>;

class AccessFile {
 public:
  // Opens `path` for reading. `code_page` overrides the code page a Jet 3 file's text is read in
  // (Jet 4 and later keep text in Unicode). Throws AccessError, naming the file, when it is
  // missing, unreadable, not an Access database, cut short, or encrypted. Nothing of libmdb's stays
  // open after a throw.
  explicit AccessFile(const std::filesystem::path& path, std::optional<int> code_page = {});
  ~AccessFile();
  AccessFile(const AccessFile&) = delete;
  AccessFile& operator=(const AccessFile&) = delete;

  const std::filesystem::path& path() const;
  // "Jet 3 (Access 97)", "Jet 4 (Access 2000-2003)", "ACE 12 (Access 2007)", "ACE 14 (Access
  // 2010)", ... as the version byte of the file's header says.
  std::string FormatName() const;
  // The code page Jet 3 text is read in; 0 for files that keep text in Unicode.
  int CodePage() const;

  // The user tables (no MSys... system tables), in the file's order. Throws AccessError when the
  // file's catalog is damaged (a table's damaged properties cost only that table: ReadTable).
  std::vector<std::string> TableNames();

  // A table's columns, keys, unique indexes, Required and calculated columns. Throws AccessError
  // when its definition or its properties are damaged, or it is missing.
  AccessTable ReadTable(const std::string& name);

  // Reads the rows of `table` (as ReadTable returned it) once to learn what the definition does
  // not say: AccessColumn::nulls of the Required columns, and the digits of the calculated
  // Decimal columns (precision, scale, rounded). Throws AccessError as ReadRows does, leaving
  // `table` as it was.
  void Survey(AccessTable& table);

  // Calls `row` for each row of `table` (as ReadTable returned it) in the file's order; stops
  // early when `row` returns false. Throws AccessError when the table's pages are damaged (after
  // the rows before the damage were handed over), a column has a type with no reading (check
  // AccessType::Unsupported first) or a calculated column's result cannot be read (the message
  // says "calculated column"). Call Survey first for a table with calculated Decimal columns:
  // their results are written with the scale it found.
  void ReadRows(const AccessTable& table, const std::function<bool(const AccessRow&)>& row);

 private:
  // The reading itself, over libmdb's handles (AccessFile.cpp).
  struct Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace import
