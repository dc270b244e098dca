#pragma once

// The statements the main window sends, in the program's dialect. In a header of their own so
// that the tests can hold the engines' readings of them (the key-list fast path) to these texts.
namespace main_statements {

// NewTable as every copy re-creates it: five lines of 24 characters.
inline constexpr const char* kCreateNewTable =
    "Create table NewTable   \n"
    "(oldtableID    integer  \n"
    ",oldtable_Name text(40) \n"
    ",price         float    \n"
    ");                      \n";

inline constexpr const char* kDropNewTable = "Drop table NewTable";

inline constexpr const char* kInsertNewTableRow =
    "Insert Into NewTable (oldtableID, oldtable_Name, price) \n"
    "Values (:oldtableID, :oldtable_Name, :price)                \n";

// Followed by the key list and kCopyByKeysTail.
inline constexpr const char* kCopyByKeysHead =
    "Insert Into NewTable                     \n"
    " Select OldTableID, OldTable_Name, Price \n"
    " From OldTable                           \n"
    " Where OldTableID in (";
inline constexpr const char* kInsertRowByKeys =
    "Insert Into NewTable (oldtableID, oldtable_Name, price)\n"
    " Values (?, ?, ?)\n";
inline constexpr const char* kCopyByKeysTail = ")   \n";
// The rows the key-list copy reads, in the order it reads them; followed by the key list and
// kCopyByKeysTail. Then each stored alone, as the parametrised copy stores a row.
inline constexpr const char* kRowsByKeysHead =
    "Select OldTableID, OldTable_Name, Price\n"
    " From OldTable\n"
    " Where OldTableID in (";

}  // namespace main_statements
