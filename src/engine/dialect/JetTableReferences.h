#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dialect/JetSyntax.h"

// Where a statement of the program's dialect names tables, read by the dialect's grammar alone,
// before any engine looks a name up: every engine that needs to know which tokens are tables
// (to translate them, or to tell a missing table from another error) reads them here.
namespace engine {

// Words that are never a table or column name of a statement: SQL's reserved words, the
// clauses the dialect uses and the type names a CAST can give.
bool IsJetReservedWord(std::string_view word);
// A word that may be a name: not a reserved word, not a number.
bool IsJetNameWord(const JetTokens& tokens, const JetToken& token);
// A quoted name, or a word that may be a name.
bool IsJetIdentifier(const JetTokens& tokens, const JetToken& token);
// `text` with its ASCII letters in lower case, as names are compared.
std::string LoweredName(std::string_view text);

// The names a WITH clause gives its queries ("WITH c AS (", "WITH RECURSIVE c(x) AS ("): in
// lower case, each as written.
using JetQueryNames = std::map<std::string, std::string>;
JetQueryNames FindJetQueryNames(const JetTokens& tokens, std::size_t count);

struct JetTableReference {
  std::size_t token;                 // the name's token
  std::optional<std::size_t> alias;  // the token of the alias a FROM list gives it
  bool after_table_word;             // follows TABLE (CREATE TABLE, DROP TABLE)
};

struct JetTableReferences {
  std::vector<JetTableReference> tables;  // in the statement's order
  std::size_t target;  // the token of the table an INSERT or UPDATE writes; `count` when none
};

// The tables the first `count` tokens name: the name after FROM, JOIN, INTO, UPDATE and TABLE
// (past IF EXISTS and ONLY), and each further table of a FROM list, with its alias ("OldTable o",
// "OldTable AS o"). A word followed by "(" after FROM or JOIN calls a function and is no table;
// a query of the WITH clause is no table either. A name may be followed by "." and another
// name: the first then names a schema, which the engine reads as it does.
JetTableReferences FindJetTableReferences(const JetTokens& tokens, std::size_t count,
                                          const JetQueryNames& queries);

}  // namespace engine
