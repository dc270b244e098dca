#pragma once

#include <string>
#include <string_view>

#include "data/Variant.h"

class TDataSet;

enum TFieldType {
  ftUnknown,
  ftInteger,   // whole numbers
  ftFloat,     // double-precision numbers
  ftString,    // text, at most Size() characters when Size() > 0
  ftBlob,      // bytes
  ftVariant,   // whatever the engine hands over (columns without a declared type)
  ftDateTime,  // dates and times, as the engine hands them over (text "YYYY-MM-DD HH:MM:SS")
};

// What a dataset knows of one of its columns before it has rows.
struct TFieldDef {
  std::string name;
  TFieldType type = ftVariant;
  int size = 0;  // characters for ftString, 0 when unlimited
};

// The field type a declared column type stands for, following the usual affinity rules: INT
// makes an integer, CHAR/TEXT/CLOB text (with the size in parentheses), REAL/FLOA/DOUB/NUMBER/
// NUMERIC/DECIMAL/MONEY/CURRENCY a float, BLOB bytes, DATE/TIME (DATETIME, TIMESTAMP) a date
// and time, nothing at all a variant.
TFieldDef FieldDefFromDeclaredType(std::string name, std::string_view declared_type);

// One column of a dataset, seen at the dataset's current row. Owned by its dataset; valid while
// the dataset stays open.
class TField {
 public:
  TField(TDataSet* dataset, int index, TFieldDef def);

  const std::string& FieldName() const { return def_.name; }
  TFieldType DataType() const { return def_.type; }
  int Size() const { return def_.size; }
  int Index() const { return index_; }
  TDataSet* DataSet() const { return dataset_; }

  // The value at the current row (the pending value while the row is edited or inserted).
  Variant Value() const;
  bool IsNull() const { return Value().IsNull(); }
  // Converts `value` to this field's type and stores it in the row being edited or inserted.
  // Throws EDatabaseError, changing nothing, when the dataset is not editing or the value cannot
  // be converted (text that is no number for a numeric field, text longer than Size()).
  void SetValue(const Variant& value);

  // The value as text: see VarToStr. Empty for null.
  std::string AsString() const { return VarToStr(Value()); }
  // Sets the value from text typed by a user: empty text is null, numbers are parsed for numeric
  // fields (a decimal comma is accepted as well as a point).
  void SetAsString(std::string_view text);

  // `value` converted to this field's type, or EDatabaseError.
  Variant Convert(const Variant& value) const;

 private:
  TDataSet* dataset_;
  int index_;
  TFieldDef def_;
};
