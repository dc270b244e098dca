#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Value.h"

// Values between the engine and the server: the built-in type identifiers, the names the server
// gives its types, how each type is read into a Value, and how bound values are sent.
namespace engine::postgresql {

// Type identifiers of the built-in types (pg_type.h is a server header).
namespace type_id {
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;
constexpr Oid kDate = 1082;
constexpr Oid kTimestamp = 1114;
constexpr Oid kTimestampTz = 1184;
constexpr Oid kNumeric = 1700;
constexpr Oid kUuid = 2950;
}  // namespace type_id

// The name PostgreSQL gives a column's type with its size, as the server's format_type() spells
// it ("integer", "character varying(40)", "numeric(19,4)"); "" for a type it does not know.
std::string TypeName(Oid type, int modifier);

// How a value of the type arrives: integers, smallint, oid and boolean (1 or 0) as Integer;
// real and double precision as Float; bytea as Blob; everything else, numeric among it (its
// exact decimal) and timestamp ("YYYY-MM-DD HH:MM:SS", the fraction only when not zero), as Text.
Value::Type ValueTypeOf(Oid type);

// A value's text form read as the type `type` holds it.
std::int64_t ReadInteger(std::string_view text, Oid type);
double ReadFloat(std::string_view text);
// bytea's text form: "\x" and two hex digits per byte (the server's default output), or the
// older escape form.
void DecodeBytea(std::string_view text, Bytes& out);

// A float as the server reads it back to the same double.
std::string FloatText(double value);

// Whether the server's binary form of the type is one a value is read from as it stands:
// integers, smallint, oid, boolean, real, double precision, bytea, and text in any of its kinds
// (its bytes in the client's encoding, as the text form). Rows whose every column is of such a
// type arrive in binary, which spares parsing every number (and every bytea's hex) out of text.
bool ReadableInBinary(Oid type);
// A value's binary form read as the type `type` holds it (one that is ReadableInBinary).
std::int64_t ReadBinaryInteger(std::string_view bytes, Oid type);
double ReadBinaryFloat(std::string_view bytes, Oid type);
// The text form of a number or boolean that arrived in binary, as the server would write it.
std::string BinaryNumberText(std::string_view bytes, Oid type);

// Bound values in the form PQsendQueryPrepared takes: text, except binary data, which goes in
// binary as it is. The pointers point into `texts` and into the bound values (text and binary
// data are not copied), which must outlive the send.
struct EncodedParameters {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};
// Fills `encoded` anew, keeping the memory it holds: a statement run once per row encodes into
// the same one every time.
void EncodeParameters(std::span<const Value> bound, EncodedParameters& encoded);

// Throws EngineError (Constraint) for a value the parameter can never take as it is: binary
// data where the statement wants no bytea, text holding a zero character (sent as a C string, it
// would arrive cut short). `target` names the parameter in the message ("column "price"").
void CheckBindable(const Value& value, Oid parameter_type, const std::string& target,
                   std::string_view shown);

}  // namespace engine::postgresql
