#include "import/AccessFile.h"

#include <iconv.h>
#include <mdbtools.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <system_error>

#include "import/AccessValues.h"

namespace import {
namespace {

constexpr int kJet3PageSize = 2048;
// The digits of a Decimal, in all.
constexpr int kMaxDecimalDigits = 28;
constexpr int kJet4PageSize = 4096;
// Flags of a row's entry in its page's row table.
constexpr int kRowDeleted = 0x4000;
constexpr int kRowOffsetMask = 0x1fff;
// The header in front of a memo or OLE value, and its flags.
constexpr int kLongValueHeader = 12;
constexpr std::uint32_t kLongValueInline = 0x80000000;
constexpr std::uint32_t kLongValueOnePage = 0x40000000;

std::uint32_t Le32(const unsigned char* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

// Object flags of the catalog: a system object.
constexpr int kSystemObject = static_cast<int>(0x80000002);

std::string TypeName(int type, bool auto_number) {
  switch (type) {
    case MDB_BOOL:
      return "Yes/No";
    case MDB_BYTE:
      return "Byte";
    case MDB_INT:
      return "Integer";
    case MDB_LONGINT:
      return auto_number ? "AutoNumber" : "Long Integer";
    case MDB_MONEY:
      return "Currency";
    case MDB_FLOAT:
      return "Single";
    case MDB_DOUBLE:
      return "Double";
    case MDB_DATETIME:
      return "Date/Time";
    case MDB_BINARY:
      return "Binary";
    case MDB_TEXT:
      return "Text";
    case MDB_OLE:
      return "OLE Object";
    case MDB_MEMO:
      return "Memo";
    case MDB_REPID:
      return "Replication ID";
    case MDB_NUMERIC:
      return "Decimal";
    default:
      break;
  }
  // The types libmdb has no reading for, as Access names them, with their code.
  const char* name = "an unknown type";
  switch (type) {
    case 0x12:
      name =
          "attachment or multi-value";  // a complex column: its values live in a table of their own
      break;
    case 0x13:
      name = "Large Number";
      break;
    case 0x14:
      name = "Date/Time Extended";
      break;
    default:
      break;
  }
  char code[16];
  std::snprintf(code, sizeof code, " [0x%02X]", static_cast<unsigned>(type) & 0xFFu);
  return name + std::string(code);
}

AccessType TypeOf(int type) {
  switch (type) {
    case MDB_BOOL:
      return AccessType::Boolean;
    case MDB_BYTE:
      return AccessType::Byte;
    case MDB_INT:
      return AccessType::Integer;
    case MDB_LONGINT:
      return AccessType::LongInteger;
    case MDB_MONEY:
      return AccessType::Currency;
    case MDB_FLOAT:
      return AccessType::Single;
    case MDB_DOUBLE:
      return AccessType::Double;
    case MDB_DATETIME:
      return AccessType::DateTime;
    case MDB_BINARY:
      return AccessType::Binary;
    case MDB_TEXT:
      return AccessType::Text;
    case MDB_OLE:
      return AccessType::OleObject;
    case MDB_MEMO:
      return AccessType::Memo;
    case MDB_REPID:
      return AccessType::ReplicationId;
    case MDB_NUMERIC:
      return AccessType::Decimal;
    default:
      return AccessType::Unsupported;
  }
}

// The fixed size a column's value has in a row, or 0 for variable-size columns.
int FixedSize(AccessType type) {
  switch (type) {
    case AccessType::Byte:
      return 1;
    case AccessType::Integer:
      return 2;
    case AccessType::LongInteger:
    case AccessType::Single:
      return 4;
    case AccessType::Currency:
    case AccessType::Double:
    case AccessType::DateTime:
      return 8;
    case AccessType::ReplicationId:
      return 16;
    case AccessType::Decimal:
      return 17;
    default:
      return 0;
  }
}

// Code-page text (Jet 3) to UTF-8. A byte from 0x80 to 0x9F that the code page leaves without a
// character (0x81, 0x8D, 0x8F, 0x90 and 0x9D of 1252) is the C1 control of the same number, as
// Windows maps it; any other byte without one becomes U+FFFD.
class CodePageDecoder {
 public:
  CodePageDecoder() = default;
  ~CodePageDecoder() {
    if (open()) iconv_close(cd_);
  }
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  bool Open(int code_page) {
    const std::string name = "CP" + std::to_string(code_page);
    cd_ = iconv_open("UTF-8", name.c_str());
    return open();
  }
  bool open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string Decode(std::span<const unsigned char> bytes) {
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    char* to = out.data();
    std::size_t out_left = out.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0) {
      if (iconv(cd_, &in, &in_left, &to, &out_left) != static_cast<std::size_t>(-1)) break;
      if (errno != EILSEQ && errno != EINVAL) break;
      const auto byte = static_cast<unsigned char>(*in);
      ++in;
      --in_left;
      if (out_left < 3) break;
      if (byte >= 0x80 && byte <= 0x9F) {
        to[0] = '\xC2';
        to[1] = static_cast<char>(byte);
        to += 2;
        out_left -= 2;
        continue;
      }
      std::memcpy(to, "\xEF\xBF\xBD", 3);
      to += 3;
      out_left -= 3;
    }
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

std::uint16_t Le16(const unsigned char* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }

// The properties Access keeps for a table and its columns (Required, Expression, ResultType),
// by the object's name ("" or the table's name for the table itself), then by the property's.
struct Property {
  int type = 0;  // as a column type: MDB_BOOL, MDB_BYTE, MDB_TEXT, ...
  std::vector<unsigned char> value;
};
using ObjectProperties = std::map<std::string, std::map<std::string, Property>>;

// The LvProp blob of a table's catalog row: "KKD\0" (Jet 3) or "MR2\0", then chunks, each its
// length (4 bytes, itself counted) and type (2): type 0x80 lists the property names, each its
// length (2) and text; types 0 to 2 are the properties of one object: the block's length (4),
// the object's name as a length (2) and text, then each property as its length (2), a flag
// byte, its type (1), its name's number in the list (2), its value's length (2) and the value.
// libmdb's own reading of it goes round for ever on a chunk of length 0; here every length is
// checked against what holds it, and nothing is the answer for a blob that breaks one.
std::optional<ObjectProperties> ReadProperties(
    std::span<const unsigned char> blob,
    const std::function<std::string(std::span<const unsigned char>)>& text) {
  if (blob.size() < 4 ||
      (std::memcmp(blob.data(), "KKD", 4) != 0 && std::memcmp(blob.data(), "MR2", 4) != 0)) {
    return std::nullopt;
  }
  ObjectProperties objects;
  std::vector<std::string> names;
  std::size_t pos = 4;
  while (pos < blob.size()) {
    if (blob.size() - pos < 6) return std::nullopt;
    const std::size_t length = Le32(blob.data() + pos);
    const int type = Le16(blob.data() + pos + 4);
    if (length < 6 || length > blob.size() - pos) return std::nullopt;
    const auto chunk = blob.subspan(pos + 6, length - 6);
    pos += length;
    if (type == 0x80) {
      names.clear();
      for (std::size_t at = 0; at < chunk.size();) {
        if (chunk.size() - at < 2) return std::nullopt;
        const std::size_t size = Le16(chunk.data() + at);
        if (size > chunk.size() - at - 2) return std::nullopt;
        names.push_back(text(chunk.subspan(at + 2, size)));
        at += 2 + size;
      }
    } else if (type <= 2) {
      if (chunk.size() < 6) return std::nullopt;
      const std::size_t name_size = Le16(chunk.data() + 4);
      if (name_size > chunk.size() - 6) return std::nullopt;
      auto& properties = objects[text(chunk.subspan(6, name_size))];
      for (std::size_t at = 6 + name_size; at < chunk.size();) {
        if (chunk.size() - at < 8) return std::nullopt;
        const std::size_t size = Le16(chunk.data() + at);
        const std::size_t number = Le16(chunk.data() + at + 4);
        const std::size_t value_size = Le16(chunk.data() + at + 6);
        if (size < 8 || size > chunk.size() - at || value_size > size - 8) return std::nullopt;
        if (number >= names.size()) {  // a name the list lacks, as libmdb passes it by
          at += size;
          continue;
        }
        Property& property = properties[names[number]];
        property.type = chunk[at + 3];
        property.value.assign(chunk.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              chunk.begin() + static_cast<std::ptrdiff_t>(at + 8 + value_size));
        at += size;
      }
    }
  }
  return objects;
}

// A property's value as a number (Yes/No, Byte, Integer, Long Integer); nothing for another type.
std::optional<std::int64_t> NumberOf(const Property& property) {
  const auto& v = property.value;
  switch (property.type) {
    case MDB_BOOL:
    case MDB_BYTE:
      if (v.size() == 1) return v[0];
      break;
    case MDB_INT:
      if (v.size() == 2) return static_cast<std::int16_t>(Le16(v.data()));
      break;
    case MDB_LONGINT:
      if (v.size() == 4) return static_cast<std::int32_t>(Le32(v.data()));
      break;
    default:
      break;
  }
  return std::nullopt;
}

// libmdb's handle, closed whatever happens after mdb_open: its file descriptor and buffers go with
// it.
struct HandleClose {
  void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
using FileHandle = std::unique_ptr<MdbHandle, HandleClose>;

// The format's name as Access's versions call it, from the version libmdb read at 0x14.
std::string FormatNameOf(std::uint32_t version) {
  switch (version) {
    case MDB_VER_JET3:
      return "Jet 3 (Access 97)";
    case MDB_VER_JET4:
      return "Jet 4 (Access 2000-2003)";
    case MDB_VER_ACCDB_2007:
      return "ACE 12 (Access 2007)";
    case MDB_VER_ACCDB_2010:
      return "ACE 14 (Access 2010)";
    case MDB_VER_ACCDB_2013:
      return "ACE 15 (Access 2013)";
    case MDB_VER_ACCDB_2016:
      return "ACE 16 (Access 2016)";
    default:
      return "ACE 17 (Access 2019 and later)";
  }
}

// Damage found while reading, as the file's name and what is damaged, without an end: whoever
// reads says what it costs (ForTable, ForFile).
class Damage : public AccessError {
 public:
  using AccessError::AccessError;
};

std::string NothingKept(const std::string& table) {
  return "nothing of table \"" + table + "\" was kept.";
}

// Runs `read` for the table `table`; damage it finds costs that table.
template <typename Read>
auto ForTable(const std::string& table, Read read) {
  try {
    return read();
  } catch (const Damage& damage) {
    throw AccessError(damage.Message() + "; " + NothingKept(table));
  }
}

// Runs `read` over the file's catalog; damage it finds costs every table.
template <typename Read>
auto ForFile(Read read) {
  try {
    return read();
  } catch (const Damage& damage) {
    throw AccessError(damage.Message() + "; nothing was copied.");
  }
}

struct TableFree {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TableHandle = std::unique_ptr<MdbTableDef, TableFree>;

}  // namespace

struct AccessFile::Reader {
  Reader(const std::filesystem::path& path, std::optional<int> code_page);

  [[noreturn]] void Damaged(const std::string& what) const;
  void ReadRows(const AccessTable& table, const std::function<bool(const AccessRow&)>& deliver);
  void Survey(AccessTable& table);
  [[noreturn]] void CalculatedUnreadable(const AccessTable& table,
                                         const AccessColumn& column) const;
  // Text as the file keeps it: in the code page (Jet 3) or in UTF-16, compressed or not.
  std::string Text(std::span<const unsigned char> bytes) {
    return jet3_ ? code_page.Decode(bytes) : Utf16Text(bytes);
  }
  [[noreturn]] void Unreadable(const std::string& what) const;
  void ReadCatalog();
  MdbCatalogEntry& Entry(const std::string& name);
  // The definition of a table, checked where libmdb would trust it.
  TableHandle OpenTable(MdbCatalogEntry& entry);
  AccessTable Describe(MdbTableDef* table, const std::string& name, bool indexes);
  // Hands over each row of `table`, decoding the columns `decode` marks (the others stay null).
  void ForEachRow(MdbTableDef* table, const AccessTable& wanted, const std::vector<bool>& decode,
                  const std::function<bool(const AccessRow&)>& deliver);

  std::filesystem::path path_;
  // Declared first, so that it is closed last, after the tables and catalog entries that point
  // into it.
  FileHandle handle;
  MdbHandle* mdb = nullptr;  // handle.get(), for libmdb's calls
  CodePageDecoder code_page;
  std::int64_t page_size_ = 0;
  std::int64_t page_count_ = 0;
  int code_page_ = 0;
  bool jet3_ = false;
  // The catalog as read here: MSysObjects, and an entry per table, which libmdb's table
  // definitions point to while they live.
  std::unique_ptr<MdbCatalogEntry> catalog;
  std::vector<std::unique_ptr<MdbCatalogEntry>> entries;
  bool catalog_read = false;
  // Each table's properties and its columns', by the table's name; a table whose blob cannot
  // be read has none.
  std::map<std::string, ObjectProperties> properties;
  // The tables whose properties are damaged.
  std::set<std::string> damaged_properties;
  // While set, a long value that cannot be followed reads as null and sets damaged_long_value
  // for its row, instead of ending the reading.
  bool tolerate_damaged_long_values = false;
  bool damaged_long_value = false;
};

AccessFile::AccessFile(const std::filesystem::path& path, std::optional<int> code_page)
    : reader_(std::make_unique<Reader>(path, code_page)) {}

AccessFile::~AccessFile() = default;

const std::filesystem::path& AccessFile::path() const { return reader_->path_; }
int AccessFile::CodePage() const { return reader_->code_page_; }

std::string AccessFile::FormatName() const { return FormatNameOf(reader_->mdb->f->jet_version); }

std::vector<std::string> AccessFile::TableNames() {
  ForFile([&] { reader_->ReadCatalog(); });
  std::vector<std::string> names;
  for (const auto& entry : reader_->entries) {
    const std::string name(entry->object_name, strnlen(entry->object_name, MDB_MAX_OBJ_NAME));
    // Access flags its system tables; it also keeps hidden ones named ~TMP...
    if ((entry->flags & kSystemObject) != 0 || name.rfind("MSys", 0) == 0 ||
        name.rfind("~", 0) == 0) {
      continue;
    }
    names.push_back(name);
  }
  return names;
}

AccessTable AccessFile::ReadTable(const std::string& name) {
  MdbCatalogEntry* entry = ForFile([&] { return &reader_->Entry(name); });
  return ForTable(name, [&] {
    if (reader_->damaged_properties.count(name) != 0) {
      reader_->Damaged("the properties of table \"" + name + "\"");
    }
    TableHandle table = reader_->OpenTable(*entry);
    return reader_->Describe(table.get(), name, true);
  });
}

void AccessFile::ReadRows(const AccessTable& wanted,
                          const std::function<bool(const AccessRow&)>& deliver) {
  ForTable(wanted.name, [&] { reader_->ReadRows(wanted, deliver); });
}

void AccessFile::Reader::ReadRows(const AccessTable& wanted,
                                  const std::function<bool(const AccessRow&)>& deliver) {
  for (const AccessColumn& column : wanted.columns) {
    if (column.type == AccessType::Unsupported) {
      throw AccessError(path_.string() + ": table \"" + wanted.name + "\", column \"" +
                        column.name + "\" has the type " + column.type_name +
                        ", which cannot be read.");
    }
  }
  TableHandle table = OpenTable(Entry(wanted.name));
  if (table->num_cols != wanted.columns.size()) {
    Damaged("the definition of table \"" + wanted.name + "\"");
  }
  // A calculated Decimal's results each have their own scale; the column has one.
  std::vector<std::size_t> rescaled;
  for (std::size_t i = 0; i < wanted.columns.size(); ++i) {
    const AccessColumn& column = wanted.columns[i];
    if (column.calculated && column.type == AccessType::Decimal) rescaled.push_back(i);
  }
  if (rescaled.empty()) {
    ForEachRow(table.get(), wanted, std::vector<bool>(wanted.columns.size(), true), deliver);
    return;
  }
  AccessRow copy;
  ForEachRow(table.get(), wanted, std::vector<bool>(wanted.columns.size(), true),
             [&](const AccessRow& row) {
               copy = row;
               for (std::size_t i : rescaled) {
                 if (copy[i].type() == engine::Value::Type::Text) {
                   copy[i] = engine::Value(Rescaled(copy[i].AsText(), wanted.columns[i].scale));
                 }
               }
               return deliver(copy);
             });
}

void AccessFile::Survey(AccessTable& table) {
  ForTable(table.name, [&] { reader_->Survey(table); });
}

void AccessFile::Reader::Survey(AccessTable& table) {
  std::vector<bool> decode(table.columns.size(), false);
  bool wanted = false;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const AccessColumn& column = table.columns[i];
    if (column.type == AccessType::Unsupported) continue;
    decode[i] = (column.required && (column.type != AccessType::Boolean || column.calculated)) ||
                (column.calculated && column.type == AccessType::Decimal);
    wanted = wanted || decode[i];
  }
  if (!wanted) return;
  TableHandle handle = OpenTable(Entry(table.name));
  if (handle->num_cols != table.columns.size()) {
    Damaged("the definition of table \"" + table.name + "\"");
  }
  std::vector<std::int64_t> nulls(table.columns.size(), 0);
  std::vector<DecimalTextDigits> most(table.columns.size());
  std::vector<std::vector<int>> fractions(table.columns.size());
  ForEachRow(handle.get(), table, decode, [&](const AccessRow& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!decode[i]) continue;
      if (row[i].type() == engine::Value::Type::Null) {
        ++nulls[i];
      } else if (row[i].type() == engine::Value::Type::Text &&
                 table.columns[i].type == AccessType::Decimal) {
        const DecimalTextDigits digits = DigitsOf(row[i].AsText());
        most[i].whole = std::max(most[i].whole, digits.whole);
        most[i].fraction = std::max(most[i].fraction, digits.fraction);
        fractions[i].push_back(digits.fraction);
      }
    }
    return true;
  });
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    AccessColumn& column = table.columns[i];
    if (!decode[i]) continue;
    if (column.required) column.nulls = nulls[i];
    if (!column.calculated || column.type != AccessType::Decimal) continue;
    // As many digits after the point as the results have, as long as the whole parts keep
    // theirs within the 28 digits a Decimal holds.
    const int whole = std::max(most[i].whole, 1);
    column.scale = std::min(most[i].fraction, kMaxDecimalDigits - whole);
    column.precision = std::max(whole + column.scale, 1);
    column.rounded = std::count_if(fractions[i].begin(), fractions[i].end(),
                                   [&](int fraction) { return fraction > column.scale; });
  }
}

AccessFile::Reader::Reader(const std::filesystem::path& path, std::optional<int> code_page_override)
    : path_(path) {
  const std::string shown = path.string();
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    throw AccessError(shown + ": no such file.");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw AccessError(shown + ": not a file.");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  unsigned char header[0x20] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (!in) {
    if (error || !std::filesystem::exists(path) || size >= sizeof header) {
      throw AccessError(shown + ": cannot be read: " + std::strerror(errno) + ".");
    }
    throw AccessError(shown + ": not an Access database (too short).");
  }
  // Page 0 starts with 00 01 00 00 and the engine's name.
  const bool jet = std::memcmp(header, "\x00\x01\x00\x00Standard Jet DB", 19) == 0;
  const bool ace = std::memcmp(header, "\x00\x01\x00\x00Standard ACE DB", 19) == 0;
  if (!jet && !ace) throw AccessError(shown + ": not an Access database.");
  // libmdb takes the format from the one byte at 0x14 (an Access 2010 file has 03 01 00 00 there)
  // and knows the versions up to Access 2019's.
  const unsigned version = header[0x14];
  jet3_ = version == MDB_VER_JET3;
  page_size_ = jet3_ ? kJet3PageSize : kJet4PageSize;
  // An Access file is whole pages, at least the header, the free-space map and the catalog.
  const auto page = static_cast<std::uintmax_t>(page_size_);
  if (size % page != 0) {
    throw AccessError(shown + ": the file is cut short or damaged (" + std::to_string(size) +
                      " bytes is not a whole number of " + std::to_string(page_size_) +
                      "-byte pages).");
  }
  if (size < 3 * page) {
    throw AccessError(shown + ": the file is cut short or damaged (only " +
                      std::to_string(size / page) + (size / page == 1 ? " page" : " pages") +
                      " of " + std::to_string(page_size_) +
                      " bytes, too short to hold the catalog, which begins on the third page).");
  }
  if (version > MDB_VER_ACCDB_2019) {
    throw AccessError(shown + ": an Access format libmdb does not know (version " +
                      std::to_string(version) + ").");
  }
  page_count_ = static_cast<std::int64_t>(size) / page_size_;

  handle.reset(mdb_open(shown.c_str(), MDB_NOFLAGS));
  mdb = handle.get();
  if (mdb == nullptr) throw AccessError(shown + ": libmdb cannot open the file.");
  if (mdb->fmt == nullptr || mdb->fmt->pg_size != page_size_) {
    Unreadable("its header");
  }
  if (jet3_) {
    code_page_ = code_page_override.value_or(mdb->f->code_page != 0 ? mdb->f->code_page : 1252);
    if (!code_page.Open(code_page_)) {
      throw AccessError(shown + ": the code page " + std::to_string(code_page_) +
                        " is not known here.");
    }
    // libmdb decodes column names itself, in the code page its environment variable names (its
    // only setting for it): the same one as the values, so that names and text agree.
    const std::string charset = "CP" + std::to_string(code_page_);
    setenv("MDB_JET3_CHARSET", charset.c_str(), 1);
    mdb_iconv_close(mdb);
    mdb_iconv_init(mdb);
  }
}

void AccessFile::Reader::Damaged(const std::string& what) const {
  throw Damage(path_.string() + ": the file is damaged (" + what + ")");
}

void AccessFile::Reader::CalculatedUnreadable(const AccessTable& table,
                                              const AccessColumn& column) const {
  throw AccessError(path_.string() + ": table \"" + table.name +
                    "\": the result of the calculated column \"" + column.name +
                    "\" cannot be read; " + NothingKept(table.name));
}

void AccessFile::Reader::Unreadable(const std::string& what) const {
  throw AccessError(path_.string() + ": " + what +
                    " cannot be read: the file is damaged, or encrypted or password-protected, "
                    "which libmdb cannot read.");
}

// The catalog is the table MSysObjects, whose definition lives on page 2. libmdb's own reading
// of it (mdb_read_catalog) also parses every object's property blob, and on a damaged blob that
// parse goes round for as long as the process lives; so the catalog is read here, with the
// bounded row reading below, and without the property blobs, which the import does not use.
void AccessFile::Reader::ReadCatalog() {
  if (catalog_read) return;
  if (mdb_read_pg(mdb, 2) != page_size_ || mdb->pg_buf[0] != MDB_PAGE_TABLE) {
    Unreadable("its catalog");
  }
  catalog = std::make_unique<MdbCatalogEntry>();
  MdbCatalogEntry& objects = *catalog;
  objects.mdb = mdb;
  objects.object_type = MDB_TABLE;
  objects.table_pg = 2;
  std::snprintf(objects.object_name, sizeof objects.object_name, "MSysObjects");
  TableHandle table = OpenTable(objects);
  const AccessTable catalog = Describe(table.get(), "MSysObjects", false);
  int id = -1, name = -1, type = -1, flags = -1, lv_prop = -1;
  for (std::size_t i = 0; i < catalog.columns.size(); ++i) {
    const std::string& column = catalog.columns[i].name;
    const int at = static_cast<int>(i);
    if (column == "Id") id = at;
    if (column == "Name") name = at;
    if (column == "Type") type = at;
    if (column == "Flags") flags = at;
    if (column == "LvProp") lv_prop = at;
  }
  if (id < 0 || name < 0 || type < 0 || flags < 0) Unreadable("its catalog");
  std::vector<bool> wanted(catalog.columns.size(), false);
  for (int column : {id, name, type, flags}) wanted[static_cast<std::size_t>(column)] = true;
  auto integer = [](const engine::Value& value) {
    return value.type() == engine::Value::Type::Integer ? value.AsInteger() : std::int64_t{-1};
  };
  ForEachRow(table.get(), catalog, wanted, [&](const AccessRow& row) {
    if ((integer(row[static_cast<std::size_t>(type)]) & 0x7F) != MDB_TABLE) return true;
    const engine::Value& object_name = row[static_cast<std::size_t>(name)];
    if (object_name.type() != engine::Value::Type::Text || object_name.AsText().empty() ||
        object_name.AsText().size() > MDB_MAX_OBJ_NAME) {
      Damaged("its catalog");
    }
    auto entry = std::make_unique<MdbCatalogEntry>();
    entry->mdb = mdb;
    entry->object_type = MDB_TABLE;
    entry->table_pg =
        static_cast<unsigned long>(integer(row[static_cast<std::size_t>(id)]) & 0x00FFFFFF);
    entry->flags = static_cast<int>(integer(row[static_cast<std::size_t>(flags)]));
    std::snprintf(entry->object_name, sizeof entry->object_name, "%s",
                  object_name.AsText().c_str());
    entries.push_back(std::move(entry));
    return true;
  });
  catalog_read = true;
  // The properties in a reading of their own: a damaged blob costs its table, not the file.
  if (lv_prop < 0) return;
  wanted[static_cast<std::size_t>(lv_prop)] = true;
  struct Tolerating {
    bool& flag;
    explicit Tolerating(bool& f) : flag(f) { flag = true; }
    ~Tolerating() { flag = false; }
  } tolerating(tolerate_damaged_long_values);
  ForEachRow(table.get(), catalog, wanted, [&](const AccessRow& row) {
    const engine::Value& object_name = row[static_cast<std::size_t>(name)];
    const engine::Value& blob = row[static_cast<std::size_t>(lv_prop)];
    if ((integer(row[static_cast<std::size_t>(type)]) & 0x7F) != MDB_TABLE ||
        object_name.type() != engine::Value::Type::Text) {
      return true;
    }
    if (damaged_long_value) {
      damaged_properties.insert(object_name.AsText());
      return true;
    }
    if (blob.type() != engine::Value::Type::Blob) return true;
    const engine::Bytes& bytes = blob.AsBlob();
    std::optional<ObjectProperties> parsed = ReadProperties(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        [&](std::span<const unsigned char> text) { return Text(text); });
    if (parsed) {
      properties[object_name.AsText()] = std::move(*parsed);
    } else {
      damaged_properties.insert(object_name.AsText());
    }
    return true;
  });
}

MdbCatalogEntry& AccessFile::Reader::Entry(const std::string& name) {
  ReadCatalog();
  for (const auto& entry : entries) {
    if (name == entry->object_name) return *entry;
  }
  throw AccessError(path_.string() + ": no table \"" + name + "\".");
}

TableHandle AccessFile::Reader::OpenTable(MdbCatalogEntry& entry) {
  const std::string name = entry.object_name;
  if (entry.table_pg == 0 || static_cast<std::int64_t>(entry.table_pg) >= page_count_) {
    Damaged("the definition of table \"" + name + "\" lies outside the file");
  }
  // libmdb reads the definition from whatever page it is given.
  if (mdb_read_pg(mdb, entry.table_pg) != page_size_ || mdb->pg_buf[0] != MDB_PAGE_TABLE) {
    Damaged("the definition of table \"" + name + "\"");
  }
  TableHandle table(mdb_read_table(&entry));
  if (!table) Damaged("the definition of table \"" + name + "\"");
  if (table->num_cols == 0 || table->num_cols > MDB_MAX_COLS) {
    Damaged("the columns of table \"" + name + "\"");
  }
  if (table->columns == nullptr) mdb_read_columns(table.get());
  if (table->columns == nullptr || table->columns->len != table->num_cols) {
    Damaged("the columns of table \"" + name + "\"");
  }
  return table;
}

AccessTable AccessFile::Reader::Describe(MdbTableDef* table, const std::string& name,
                                         bool indexes) {
  AccessTable result;
  result.name = name;
  result.recorded_rows = table->num_rows;
  const auto table_properties = properties.find(name);
  for (guint i = 0; i < table->num_cols; ++i) {
    const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    AccessColumn column;
    column.name.assign(col->name, strnlen(col->name, MDB_MAX_OBJ_NAME));
    // A definition read from a page that does not hold it names no column, or one twice.
    if (column.name.empty()) Damaged("the columns of table \"" + name + "\"");
    for (const AccessColumn& before : result.columns) {
      if (before.name == column.name) Damaged("the columns of table \"" + name + "\"");
    }
    column.type = TypeOf(col->col_type);
    column.auto_number = col->is_long_auto != 0 || col->is_uuid_auto != 0;
    column.type_name = TypeName(col->col_type, col->is_long_auto != 0);
    if (column.type == AccessType::Text) {
      // Jet 4 counts a text column's size in bytes of UTF-16.
      column.text_size = jet3_ ? col->col_size : col->col_size / 2;
    }
    // A Decimal column's descriptor holds the precision in its byte 11 and the scale in byte 12;
    // libmdb reads byte 11 into col_scale and byte 12 into col_prec (mdb-schema prints
    // "(col_scale, col_prec)" and so shows them right).
    column.precision = col->col_scale;
    column.scale = col->col_prec;
    const std::map<std::string, Property>* own = nullptr;
    if (table_properties != properties.end()) {
      const auto found = table_properties->second.find(column.name);
      if (found != table_properties->second.end()) own = &found->second;
    }
    auto property = [&](const char* key) -> const Property* {
      if (own == nullptr) return nullptr;
      const auto found = own->find(key);
      return found != own->end() ? &found->second : nullptr;
    };
    if (const Property* required = property("Required")) {
      column.required = NumberOf(*required).value_or(0) != 0;
    }
    // A calculated column has its expression among its properties and its result's type, in
    // the codes of the column types, as ResultType; the type its descriptor gives is not the
    // result's (a Currency result under Double, a Single under Decimal).
    const Property* result_type = property("ResultType");
    const std::int64_t code = result_type != nullptr ? NumberOf(*result_type).value_or(-1) : 0;
    if (property("Expression") != nullptr || code != 0) {
      column.calculated = true;
      column.auto_number = false;
      const AccessType type =
          code > 0 && code < 0x100 ? TypeOf(static_cast<int>(code)) : AccessType::Unsupported;
      switch (type) {
        case AccessType::Boolean:
        case AccessType::Byte:
        case AccessType::Integer:
        case AccessType::LongInteger:
        case AccessType::Currency:
        case AccessType::Single:
        case AccessType::Double:
        case AccessType::DateTime:
        case AccessType::Text:
        case AccessType::Memo:
        case AccessType::ReplicationId:
        case AccessType::Decimal:
          column.type = type;
          column.type_name = "calculated " + TypeName(static_cast<int>(code), false);
          break;
        default: {
          column.type = AccessType::Unsupported;
          char shown[48];
          std::snprintf(shown, sizeof shown, " [%lld]", static_cast<long long>(code));
          column.type_name =
              "calculated column of a result type that cannot be read" + std::string(shown);
          break;
        }
      }
      if (column.type == AccessType::Text && column.text_size == 0) {
        column.text_size = jet3_ ? col->col_size : col->col_size / 2;
      }
      // The digits vary by row; Survey finds them.
      if (column.type == AccessType::Decimal) column.precision = column.scale = 0;
    }
    result.columns.push_back(std::move(column));
  }
  if (!indexes) return result;
  // mdb_read_indices answers NULL whether or not it read them; what it read is in the table.
  mdb_read_indices(table);
  const guint listed = table->indices != nullptr ? table->indices->len : 0;
  if (table->num_real_idxs > listed) result.keys_unreadable = true;
  for (guint i = 0; i < listed; ++i) {
    const auto* index = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
    // Type 1 is the primary key; type 2 the hidden index of a relationship, which names no
    // columns of its own.
    if (index->index_type == 2) continue;
    const bool primary = index->index_type == 1;
    const bool unique = (index->flags & MDB_IDX_UNIQUE) != 0;
    // An index has one key column at least; libmdb lists one with none when it could not read
    // its definition, and then cannot say whether it was unique either.
    if (index->num_keys == 0 || index->num_keys > MDB_MAX_IDX_COLS) {
      result.keys_unreadable = true;
      continue;
    }
    if (!primary && !unique) continue;
    AccessIndex kept;
    kept.name.assign(index->name, strnlen(index->name, MDB_MAX_OBJ_NAME));
    kept.primary_key = primary;
    kept.unique = true;
    bool valid = true;
    for (unsigned k = 0; k < index->num_keys; ++k) {
      const int number = index->key_col_num[k];
      if (number < 1 || number > static_cast<int>(table->num_cols)) {
        valid = false;
        break;
      }
      kept.columns.push_back(number - 1);
    }
    if (valid) {
      result.indexes.push_back(std::move(kept));
    } else {
      result.keys_unreadable = true;
    }
  }
  return result;
}

void AccessFile::Reader::ForEachRow(MdbTableDef* table, const AccessTable& wanted,
                                    const std::vector<bool>& decode,
                                    const std::function<bool(const AccessRow&)>& deliver) {
  const std::string where = "the rows of table \"" + wanted.name + "\"";
  const int row_count_offset = mdb->fmt->row_count_offset;
  const int max_rows_on_page = (static_cast<int>(page_size_) - row_count_offset - 2) / 2;
  std::vector<MdbField> fields(table->num_cols);
  AccessRow row(table->num_cols);
  std::vector<unsigned char> long_value;

  // A memo or OLE value: inline after its header, in one row of another page, or in a chain of
  // such rows. The chain is followed only within the file and for as many bytes as the header
  // announces, so that a damaged chain ends.
  auto read_long_value = [&](const unsigned char* header, int size) {
    long_value.clear();
    const std::uint32_t length_and_flags = Le32(header);
    const std::uint32_t length = length_and_flags & 0x3fffffff;
    if (length_and_flags & kLongValueInline) {
      long_value.assign(header + kLongValueHeader, header + size);
      return;
    }
    std::uint32_t page_row = Le32(header + 4);
    const bool one_page = (length_and_flags & kLongValueOnePage) != 0;
    if (!one_page && (length_and_flags & 0xff000000) != 0) Damaged(where);
    if (static_cast<std::int64_t>(length) > page_count_ * page_size_) Damaged(where);
    long_value.reserve(length);
    for (std::int64_t step = 0; long_value.size() < length || (one_page && step == 0); ++step) {
      const std::int64_t page = page_row >> 8;
      if (page <= 0 || page >= page_count_ || step > page_count_) Damaged(where);
      void* buffer = nullptr;
      int start = 0;
      std::size_t row_length = 0;
      if (mdb_find_pg_row(mdb, static_cast<int>(page_row), &buffer, &start, &row_length) != 0 ||
          start < 0 || start + row_length > static_cast<std::size_t>(page_size_)) {
        Damaged(where);
      }
      const auto* bytes = static_cast<const unsigned char*>(buffer) + start;
      if (one_page) {
        long_value.assign(bytes, bytes + row_length);
        if (long_value.size() > length) long_value.resize(length);
        break;
      }
      if (row_length < 4) Damaged(where);
      const std::size_t take = std::min<std::size_t>(row_length - 4, length - long_value.size());
      long_value.insert(long_value.end(), bytes + 4, bytes + 4 + take);
      page_row = Le32(bytes);
      if (long_value.size() < length && page_row == 0) Damaged(where);
    }
    if (long_value.size() != length) Damaged(where);
  };
  auto text_of = [&](std::span<const unsigned char> bytes) { return Text(bytes); };

  std::int64_t delivered = 0;
  std::int64_t pages = 0;
  mdb_rewind_table(table);
  while (mdb_read_next_dpg(table) > 0) {
    if (++pages > page_count_) Damaged(where);
    const unsigned char* page = mdb->pg_buf;
    const int rows = mdb_get_int16(mdb->pg_buf, row_count_offset);
    if (rows < 0 || rows > max_rows_on_page) Damaged(where);
    for (int r = 0; r < rows; ++r) {
      int row_start = 0;
      std::size_t row_size = 0;
      if (mdb_find_row(mdb, r, &row_start, &row_size) != 0) Damaged(where);
      if (row_size == 0 || (row_start & kRowDeleted) != 0) continue;
      row_start &= kRowOffsetMask;
      if (row_start + row_size > static_cast<std::size_t>(page_size_)) Damaged(where);
      // The row's own column count and null mask must lie inside it before libmdb reads them.
      if (row_size < (jet3_ ? 2u : 3u)) Damaged(where);
      if (mdb_crack_row(table, row_start, row_size, fields.data()) < 0) Damaged(where);
      const std::size_t row_end = static_cast<std::size_t>(row_start) + row_size;
      damaged_long_value = false;
      for (guint i = 0; i < table->num_cols; ++i) {
        const MdbField& field = fields[i];
        if (field.colnum < 0 || field.colnum >= static_cast<int>(table->num_cols)) Damaged(where);
        const AccessColumn& column = wanted.columns[static_cast<std::size_t>(field.colnum)];
        engine::Value& value = row[static_cast<std::size_t>(field.colnum)];
        if (!decode[static_cast<std::size_t>(field.colnum)]) continue;
        if (column.type == AccessType::Boolean && !column.calculated) {
          // A Yes/No value lives in the null mask: set is Yes.
          value = engine::Value(field.is_null ? 0 : 1);
          continue;
        }
        if (field.is_null) {
          value = engine::Value();
          continue;
        }
        if (field.siz < 0 || field.start < row_start ||
            static_cast<std::size_t>(field.start) + static_cast<std::size_t>(field.siz) > row_end) {
          Damaged(where);
        }
        const unsigned char* b = page + field.start;
        std::span<const unsigned char> bytes(b, static_cast<std::size_t>(field.siz));
        if (column.calculated) {
          // A Memo result is a long value holding what the others hold in the row.
          if (column.type == AccessType::Memo) {
            if (field.siz < kLongValueHeader) CalculatedUnreadable(wanted, column);
            read_long_value(b, field.siz);
            bytes = long_value;
          }
          // Access keeps a calculated column's result behind 16 bytes of its own and the
          // result's length (4 bytes), with 3 bytes after it.
          if (bytes.size() < 20 || Le32(bytes.data() + 16) > bytes.size() - 20) {
            CalculatedUnreadable(wanted, column);
          }
          bytes = bytes.subspan(20, Le32(bytes.data() + 16));
          b = bytes.data();
          if (column.type == AccessType::Boolean) {
            if (bytes.size() != 1) CalculatedUnreadable(wanted, column);
            value = engine::Value(b[0] != 0 ? 1 : 0);
            continue;
          }
          if (column.type == AccessType::Decimal) {
            std::optional<std::string> text = CalculatedDecimalText(bytes);
            if (!text) CalculatedUnreadable(wanted, column);
            value = engine::Value(std::move(*text));
            continue;
          }
          if (column.type == AccessType::Memo) {
            value = engine::Value(text_of(bytes));
            continue;
          }
        }
        const int fixed = FixedSize(column.type);
        if (fixed != 0 && bytes.size() != static_cast<std::size_t>(fixed)) {
          if (column.calculated) CalculatedUnreadable(wanted, column);
          Damaged(where);
        }
        switch (column.type) {
          case AccessType::Byte:
            value = engine::Value(static_cast<std::int64_t>(b[0]));
            break;
          case AccessType::Integer:
            value = engine::Value(
                static_cast<std::int64_t>(static_cast<std::int16_t>(b[0] | b[1] << 8)));
            break;
          case AccessType::LongInteger:
            value = engine::Value(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(b))));
            break;
          case AccessType::Single: {
            float f;
            std::memcpy(&f, b, 4);
            value = engine::Value(SingleValue(f));
            break;
          }
          case AccessType::Double: {
            double d;
            std::memcpy(&d, b, 8);
            value = engine::Value(d);
            break;
          }
          case AccessType::Currency: {
            const std::uint64_t raw = Le32(b) | std::uint64_t{Le32(b + 4)} << 32;
            value = engine::Value(CurrencyText(static_cast<std::int64_t>(raw)));
            break;
          }
          case AccessType::DateTime: {
            double d;
            std::memcpy(&d, b, 8);
            std::optional<std::string> text = DateTimeText(d);
            if (!text) Damaged(where + ": a date outside the years 100 to 9999");
            value = engine::Value(std::move(*text));
            break;
          }
          case AccessType::Decimal: {
            std::optional<std::string> text = DecimalText(bytes, column.scale);
            if (!text) Damaged(where);
            value = engine::Value(std::move(*text));
            break;
          }
          case AccessType::ReplicationId:
            value = engine::Value(GuidText(std::span<const unsigned char, 16>(b, 16)));
            break;
          case AccessType::Text:
            value = engine::Value(text_of(bytes));
            break;
          case AccessType::Binary:
            value =
                engine::Value(engine::Bytes(reinterpret_cast<const std::byte*>(b),
                                            reinterpret_cast<const std::byte*>(b) + bytes.size()));
            break;
          case AccessType::Memo:
          case AccessType::OleObject: {
            if (field.siz < kLongValueHeader) {
              // An empty long value has no header.
              value = column.type == AccessType::Memo ? engine::Value(std::string())
                                                      : engine::Value(engine::Bytes());
              break;
            }
            if (tolerate_damaged_long_values) {
              try {
                read_long_value(b, field.siz);
              } catch (const Damage&) {
                value = engine::Value();
                damaged_long_value = true;
                break;
              }
            } else {
              read_long_value(b, field.siz);
            }
            if (column.type == AccessType::Memo) {
              value = engine::Value(text_of(long_value));
            } else {
              const auto* data = reinterpret_cast<const std::byte*>(long_value.data());
              value = engine::Value(engine::Bytes(data, data + long_value.size()));
            }
            break;
          }
          case AccessType::Boolean:
          case AccessType::Unsupported:
            break;
        }
      }
      ++delivered;
      if (!deliver(row)) return;
    }
  }
  // Fewer rows than recorded means pages that could not be followed. More is no damage: Access
  // does not always count a row it adds in the table's definition (an Access 2010 file was seen
  // recording 3 and holding 4, which libmdb reads too).
  if (delivered < wanted.recorded_rows) {
    Damaged(where + ": " + std::to_string(delivered) + " of the " +
            std::to_string(wanted.recorded_rows) + " rows it records could be read");
  }
}

}  // namespace import
