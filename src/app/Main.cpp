#include "app/Main.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/MainProgress.h"
#include "app/MainStatements.h"
#include "engine/AsciiCase.h"
#include "engine/ConnectionString.h"
#include "engine/EngineTable.h"
#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/JetTypes.h"
#include "forms/Application.h"
#include "forms/Cursor.h"
#include "forms/FilterHeader.h"

TForm1* Form1 = nullptr;

using namespace main_statements;

namespace {

// A source row as a refusal names it: by its key when the source has OldTableID.
std::string SourceRowName(TDataSet& source, int selected_index) {
  if (TField* key = source.FindField("OldTableID")) {
    return "the OldTable row with " + key->FieldName() + " " + engine::ShownValue(key->Value());
  }
  return "the selected row " + std::to_string(selected_index + 1);
}

// A value that NewTable's `column` refused when it was assigned, worded as the engines word a
// value that does not fit a column; `refusal` itself when the column is not one of NewTable's.
engine::EngineError NewTableMisfit(const TField& column, const Variant& value,
                                   const EDatabaseError& refusal) {
  for (const engine::JetColumnDefinition& defined :
       engine::ParseJetCreateTable(kCreateNewTable).columns) {
    if (engine::EqualIgnoringAsciiCase(defined.name, column.FieldName())) {
      return engine::EngineError(
          engine::EngineError::Kind::Constraint,
          engine::MisfitMessage("NewTable", defined.name, defined.written_type, defined.type,
                                engine::ShownValue(value)));
    }
  }
  return engine::EngineError(engine::EngineError::Kind::Constraint, refusal.Message());
}

struct RefusedRow {
  std::string row;  // as SourceRowName names it
  engine::EngineError error;
};

// After the key-list copy of `keys` failed on a value NewTable cannot hold: the first row it
// copies whose values NewTable refuses, with the error that says which value. Neither engine
// names the row of an INSERT ... SELECT, and only storing a value asks an engine's own checks, so
// the rows are read again in the statement's order and stored one at a time as the parametrised
// copy stores them, in a transaction that is then undone: NewTable stays empty. Nothing when no
// row alone is refused. `safe_point` runs before each row.
std::optional<RefusedRow> FindRefusedRow(TADOConnection& connection, std::string_view keys,
                                         const std::function<void()>& safe_point) {
  engine::Connection& engine = connection.Engine();
  std::optional<RefusedRow> found;
  connection.BeginTrans();
  try {
    const std::unique_ptr<engine::Statement> rows =
        engine.Prepare(std::string(kRowsByKeysHead).append(keys).append(kCopyByKeysTail));
    const std::unique_ptr<engine::Statement> insert = engine.Prepare(kInsertRowByKeys);
    while (!found && rows->Step()) {
      safe_point();
      for (int column = 0; column < 3; ++column) insert->Bind(column, rows->ColumnValue(column));
      try {
        while (insert->Step()) {
        }
      } catch (const engine::EngineError& error) {
        if (error.kind() != engine::EngineError::Kind::Constraint) throw;
        found = RefusedRow{
            "the OldTable row with OldTableID " + engine::ShownValue(rows->ColumnValue(0)), error};
      }
    }
  } catch (...) {
    try {
      connection.RollbackTrans();
    } catch (...) {
      // The error that ended the search is the one to show.
    }
    throw;
  }
  connection.RollbackTrans();
  return found;
}

// Times one copy, from its click to the lower grid showing NewTable, for the lower grid's corner
// ("171,075 rows in 1.7 s by the key list"). A copy that does not reach its end leaves no figures,
// so that none describe a NewTable they did not make.
class CopyFigures {
 public:
  CopyFigures(TDBGrid& grid, const char* how)
      : grid_(grid), how_(how), start_(std::chrono::steady_clock::now()) {
    if (grid_.View() != nullptr) grid_.View()->SetLastFill(std::nullopt);
  }
  void Done(int rows) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
    if (grid_.View() != nullptr) {
      grid_.View()->SetLastFill(forms::LastFillFigures{rows, took.count(), QString(how_)});
    }
  }

 private:
  TDBGrid& grid_;
  const char* how_;
  std::chrono::steady_clock::time_point start_;
};

// Appends one entry of the key list to `text`, rendered from the key's numeric value so that
// nothing but a number can reach the statement. A key that is null or not a number stops the copy.
void AppendKeyListEntry(std::string& text, const TField& key, int selected_index) {
  const Variant value = key.Value();
  // Only a refused key needs the row's name.
  const auto row = [selected_index] {
    return "the selected row " + std::to_string(selected_index + 1);
  };
  char buffer[32];
  switch (value.type()) {
    case Variant::Type::Integer:
      text.append(buffer,
                  std::to_chars(buffer, buffer + sizeof buffer, value.AsInteger()).ptr - buffer);
      return;
    case Variant::Type::Float: {
      const double number = value.AsFloat();
      if (std::isfinite(number)) {
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr - buffer);
        return;
      }
      break;
    }
    case Variant::Type::Null:
      throw EDatabaseError("Cannot copy by keys: " + row() + " has no " + key.FieldName() +
                           ". Nothing was copied; NewTable is empty.");
    case Variant::Type::Text:
      throw EDatabaseError("Cannot copy by keys: " + key.FieldName() + " of " + row() +
                           " is stored as the text '" + key.AsString() +
                           "', not as a number. Nothing was copied; NewTable is empty.");
    default:
      break;
  }
  throw EDatabaseError("Cannot copy by keys: " + key.FieldName() + " of " + row() + " is '" +
                       key.AsString() + "', not a number. Nothing was copied; NewTable is empty.");
}

// NewTable belongs to one copy at a time, from its DROP to its last row, whichever window or
// process runs it; a second copy is refused before it changes anything.
std::unique_ptr<engine::WorkLock> OwnNewTable(const TADOConnection& connection) {
  std::unique_ptr<engine::WorkLock> lock = connection.TryLockWork("NewTable");
  if (lock == nullptr) {
    throw EDatabaseError(
        "Another copy into NewTable is running, in this or another window; nothing was changed. "
        "Try again when it has finished");
  }
  return lock;
}

// The height of a grid that shows its title row and `rows` data rows whole, with a horizontal
// scroll bar (which appears whenever the columns are wider than the grid).
int GridHeightFor(const TDBGrid& grid, int rows) {
  const forms::GridView& view = *grid.View();
  const QHeaderView& titles = *view.horizontalHeader();
  QStyleOptionHeader option;
  option.initFrom(&titles);
  option.text = QStringLiteral("Xg");
  option.fontMetrics = QFontMetrics(titles.font());
  const int title = titles.style()
                        ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &titles)
                        .height();
  const int filter_line = view.filter_header()->FilterLineHeight();
  return 2 * view.frameWidth() + title + filter_line +
         rows * view.verticalHeader()->defaultSectionSize() +
         view.horizontalScrollBar()->sizeHint().height();
}

// The smallest the window may become at the font it was scaled to: the upper grid shows its
// title row and three rows, the lower grid (whose height the layout fixes) its title and one
// row, and the band's buttons and caption are whole.
void KeepWindowUsable(TForm1& form) {
  int right = 0;
  for (const TControl* control :
       {static_cast<TControl*>(form.Bt_Open), static_cast<TControl*>(form.Bt_ClonePSQL),
        static_cast<TControl*>(form.Bt_CloneInsert), static_cast<TControl*>(form.Bt_ClonePK),
        static_cast<TControl*>(form.Label1)}) {
    right = std::max(right, control->Left() + control->Width());
  }
  const int width = right + form.Bt_Open->Left();  // the band's margin on both sides
  const int bevels = form.Panel_Grid->Height() - form.DBGrid1->Height() - form.DBGrid2->Height();
  const int lower = std::max(form.DBGrid2->Height(), GridHeightFor(*form.DBGrid2, 1));
  const int height = form.Panel_Top->Height() + bevels + GridHeightFor(*form.DBGrid1, 3) + lower;
  form.Widget()->setMinimumSize(width, height);
}

// The error of a database without OldTable: what it has instead, and what OldTable needs.
// `missing` itself when the tables cannot be listed.
engine::EngineError NoOldTable(TADOConnection& connection, const engine::EngineError& missing) {
  constexpr std::size_t kListed = 20;
  std::vector<std::string> tables;
  try {
    tables = connection.Engine().TableNames();
  } catch (const std::exception&) {
    return missing;
  }
  std::string text = "The database has no table OldTable, whose rows the upper grid shows. ";
  if (tables.empty()) {
    text += "It has no tables at all.";
  } else {
    text += tables.size() == 1 ? "Its one table is " : "Its tables are ";
    for (std::size_t i = 0; i < tables.size() && i < kListed; ++i) {
      text += (i == 0 ? "" : ", ") + tables[i];
    }
    if (tables.size() > kListed) {
      text += " and " + std::to_string(tables.size() - kListed) + " more";
    }
    text += ".";
  }
  text +=
      "\nOldTable needs the columns OldTableID (its key, a whole number), OldTable_Name and "
      "Price; recordcopy-import --as-oldtable copies one from an Access table";
  return engine::EngineError(engine::EngineError::Kind::NoSuchTable, text, missing.code());
}

bool IsServerAddress(const std::string& connection_string) {
  const std::string source = engine::ConnectionString::Parse(connection_string).Get("Data Source");
  return engine::AddressingFor(source).server;
}

// An error as the window shows it. The engine says why a server could not be reached or went
// away; the window adds how to go on, before the statement the message may end with.
std::string WindowErrorText(const std::exception& error, const TADOConnection* connection) {
  std::string message = error.what();
  if (dynamic_cast<const ERowChanged*>(&error) != nullptr) {
    return message + ". Open / Refresh shows its current contents";
  }
  const auto* failure = dynamic_cast<const engine::EngineError*>(&error);
  if (failure == nullptr) return message;
  using Kind = engine::EngineError::Kind;
  const bool unreachable = failure->kind() == Kind::CannotOpen && connection != nullptr &&
                           IsServerAddress(connection->ConnectionString());
  if (failure->kind() != Kind::ConnectionLost && !unreachable) return message;
  const std::size_t statement = message.find("\n(in the statement: ");
  message.insert(statement == std::string::npos ? message.size() : statement,
                 "\nPress Open / Refresh to connect again.");
  return message;
}

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm1(Owner, StoredMainLayout()) {}

TForm1::~TForm1() { Application->SetErrorText(nullptr); }

TForm1::TForm1(TComponent* Owner, std::string_view layout) : TForm(Owner, "TForm1") {
  PublishComponent("ADOConnection1", ADOConnection1);
  PublishComponent("ADOQuery1", ADOQuery1);
  PublishComponent("DataSource1", DataSource1);
  PublishComponent("Panel_Grid", Panel_Grid);
  PublishComponent("Panel_Top", Panel_Top);
  PublishComponent("DBGrid1", DBGrid1);
  PublishComponent("Bt_Open", Bt_Open);
  PublishComponent("Bt_ClonePSQL", Bt_ClonePSQL);
  PublishComponent("ADOQuery2", ADOQuery2);
  PublishComponent("DBGrid2", DBGrid2);
  PublishComponent("DataSource2", DataSource2);
  PublishComponent("ADOCommand2", ADOCommand2);
  PublishComponent("ADOTable2", ADOTable2);
  PublishComponent("Label1", Label1);
  PublishComponent("Bt_CloneInsert", Bt_CloneInsert);
  PublishComponent("Bt_ClonePK", Bt_ClonePK);
  PublishHandler("FormClose", this, &TForm1::FormClose);
  PublishHandler("Bt_OpenClick", this, &TForm1::Bt_OpenClick);
  PublishHandler("Bt_ClonePSQLClick", this, &TForm1::Bt_ClonePSQLClick);
  PublishHandler("Bt_CloneInsertClick", this, &TForm1::Bt_CloneInsertClick);
  PublishHandler("Bt_ClonePKClick", this, &TForm1::Bt_ClonePKClick);
  Application->SetErrorText(
      [this](const std::exception& error) { return WindowErrorText(error, ADOConnection1); });
  try {
    LoadLayout(layout);
  } catch (...) {
    Application->SetErrorText(nullptr);  // the window it speaks for is not there
    throw;
  }
  // The upper grid is where rows are picked, so it also sorts and filters them; sorting many
  // rows takes a while, and shows so.
  if (forms::GridView* view = DBGrid1 != nullptr ? DBGrid1->View() : nullptr) {
    view->SetRowFinding(true);
    view->SetLongWorkRunner([this](const std::string& what, int rows, QWidget* typed_into,
                                   const forms::GridView::LongWork& work) {
      TBusyCursor busy;
      TArrangeProgress progress(*this, what, rows, typed_into);
      work([&] { progress.SafePoint(); });
    });
  }
  // What each grid holds, for screen readers (the buttons go by their captions).
  DBGrid1->Widget()->setAccessibleName(QStringLiteral("OldTable rows"));
  DBGrid1->Widget()->setAccessibleDescription(
      QStringLiteral("The rows to copy from; select them here"));
  DBGrid2->Widget()->setAccessibleName(QStringLiteral("NewTable rows"));
  DBGrid2->Widget()->setAccessibleDescription(QStringLiteral("The rows the last copy wrote"));
  KeepWindowUsable(*this);
}

void TForm1::CloseDataSetQuietly(TDataSet* DataSet) {
  if (DataSet == nullptr) return;
  try {
    if (DataSet->Active()) DataSet->SetActive(false);
  } catch (...) {
    // Closing is best effort: whatever went wrong, the view is not needed any more.
  }
}

void TForm1::Bt_OpenClick(TObject* /*Sender*/) {
  TOpenProgress progress(*this, *ADOConnection1);
  CloseDataSetQuietly(ADOQuery1);
  CloseDataSetQuietly(ADOQuery2);
  CloseDataSetQuietly(ADOTable2);
  if (ADOConnection1->Connected()) ADOConnection1->SetConnected(false);
  ADOConnection1->SetConnected(true);

  // The views are read at one moment of the database, in a transaction that only reads and ends
  // here: NewTable's two views then show the same rows, read once, whatever other sessions
  // commit meanwhile; saves and copies later run with no transaction open.
  ADOConnection1->BeginReadTrans();
  try {
    TADOQuery* source = dynamic_cast<TADOQuery*>(DBGrid1->DataSource()->DataSet());
    if (source == nullptr) throw EDatabaseError("The upper grid does not show a query");
    source->SetSQL("Select * From OldTable");
    try {
      progress.Reading(*source, "OldTable", [&] { source->SetActive(true); });
    } catch (const engine::EngineError& error) {
      if (error.kind() != engine::EngineError::Kind::NoSuchTable) throw;
      // A server ends the transaction at its first error: the tables are listed outside it.
      EndReading();
      throw NoOldTable(*ADOConnection1, error);
    }

    CloseDataSetQuietly(ADOQuery2);
    ADOQuery2->SetSQL("Select * From NewTable");
    progress.Reading(*ADOQuery2, "NewTable", [&] { ADOQuery2->SetActive(true); });

    CloseDataSetQuietly(ADOTable2);
    progress.Reading(*ADOTable2, "NewTable", [&] { ADOTable2->SetActive(true); });
  } catch (...) {
    EndReading();
    throw;
  }
  EndReading();
}

void TForm1::EndReading() {
  try {
    ADOConnection1->CommitTrans();
    return;
  } catch (...) {
    // The transaction changed nothing: ended either way, or with the connection when that was
    // given up.
  }
  try {
    ADOConnection1->RollbackTrans();
  } catch (...) {
  }
}

void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& /*Action*/) {
  CloseDataSetQuietly(DBGrid1->DataSource()->DataSet());
  CloseDataSetQuietly(ADOQuery2);
  CloseDataSetQuietly(ADOTable2);
}

void TForm1::RecreateNewTable() {
  if (DBGrid1->SelectedRows()->Count() == 0) return;
  CloseDataSetQuietly(ADOQuery2);
  CloseDataSetQuietly(ADOTable2);

  // The DROP and the CREATE are one transaction: a CREATE that fails (a right revoked, a full
  // disk) leaves the previous NewTable and its rows as they were.
  ADOConnection1->BeginTrans();
  bool dropped = false;
  try {
    ADOCommand2->SetParamCheck(true);
    ADOCommand2->SetPrepared(false);
    ADOCommand2->SetCommandText(kDropNewTable);
    try {
      ADOCommand2->Execute().Release();
      dropped = true;
    } catch (const engine::EngineError& error) {
      // A NewTable that does not exist yet needs no dropping. Anything else (a lock, a full
      // disk, a damaged file) is the real reason the copy cannot go on, and is reported as such.
      // The engine undoes the failed statement alone, so the transaction goes on.
      if (error.kind() != engine::EngineError::Kind::NoSuchTable) throw;
    }

    ADOCommand2->SetCommandText(kCreateNewTable);
    ADOCommand2->Execute().Release();
    ADOConnection1->CommitTrans();
  } catch (...) {
    UndoRecreation(dropped);
    throw;
  }

  ADOQuery2->SetSQL("Select * From NewTable");
  ADOTable2->SetTableName("NewTable");
}

void TForm1::UndoRecreation(bool dropped) {
  try {
    ADOConnection1->RollbackTrans();
  } catch (...) {
    return;  // the engine ends the transaction with the connection; nothing is known of NewTable
  }
  if (dropped) Application->AddErrorNote("NewTable is as it was before this copy.");
}

void TForm1::Bt_ClonePSQLClick(TObject* /*Sender*/) {
  TBookmarkList* selected = DBGrid1->SelectedRows();
  if (selected->Count() == 0) return;
  TBusyCursor busy;
  TDataSet* source = DBGrid1->DataSource()->DataSet();
  TADOCommand* command = ADOCommand2;
  CopyFigures figures(*DBGrid2, "by the parametrised query");
  std::exception_ptr stopped;
  {
    TCopyProgress progress(*this, *ADOConnection1, TCopyProgress::Method::kRowByRow,
                           selected->Count(), "NewTable");
    // Taken while the progress is shown, and given back before it goes: on a server that stops
    // answering, taking and giving back wait under it too.
    const std::unique_ptr<engine::WorkLock> copying = OwnNewTable(*ADOConnection1);
    try {
      RecreateNewTable();

      command->SetParamCheck(true);
      command->SetPrepared(false);
      command->SetCommandText(kInsertNewTableRow);
      for (int i = 0; i < selected->Count(); ++i) {
        progress.AtRow(i);
        source->GotoBookmark(selected->Items(i));
        bool assigned = false;
        for (int j = 0; j < source->FieldCount(); ++j) {
          TField* field = source->Fields(j);
          if (TParameter* parameter = command->Parameters()->FindParam(field->FieldName())) {
            parameter->SetValue(field->Value());
            assigned = true;
          }
        }
        if (assigned) {
          progress.CopyRow([&] { command->Execute().Release(); },
                           [&] { return SourceRowName(*source, i); });
        }
      }
    } catch (...) {
      if (!progress.StoppedByUser()) throw;
      stopped = std::current_exception();
    }
  }

  DBGrid2->DataSource()->SetDataSet(ADOTable2);
  if (stopped) {
    ShowNewTableAsItStands();
    std::rethrow_exception(stopped);
  }
  ADOTable2->SetActive(true);
  figures.Done(ADOTable2->RecordCount());
}

void TForm1::ShowNewTableAsItStands() {
  try {
    TOpenProgress reading(*this, *ADOConnection1);
    reading.Reading(*ADOTable2, "NewTable", [&] { ADOTable2->SetActive(true); });
  } catch (...) {
    // The stop is what the user is told; a view that could not be read stays empty, and Open /
    // Refresh reads it again.
    CloseDataSetQuietly(ADOTable2);
  }
}

void TForm1::Bt_CloneInsertClick(TObject* /*Sender*/) {
  TBookmarkList* selected = DBGrid1->SelectedRows();
  if (selected->Count() == 0) return;
  TBusyCursor busy;
  CopyFigures figures(*DBGrid2, "by Table->Insert()");
  TCopyProgress progress(*this, *ADOConnection1, TCopyProgress::Method::kRowByRow,
                         selected->Count(), "NewTable");
  const std::unique_ptr<engine::WorkLock> copying = OwnNewTable(*ADOConnection1);

  RecreateNewTable();

  TDataSet* source = DBGrid1->DataSource()->DataSet();
  TADOTable* target = ADOTable2;
  DBGrid2->DataSource()->SetDataSet(target);
  target->SetActive(true);

  try {
    for (int i = 0; i < selected->Count(); ++i) {
      progress.AtRow(i);
      source->GotoBookmark(selected->Items(i));
      target->Insert();
      bool assigned = false;
      for (int j = 0; j < source->FieldCount(); ++j) {
        TField* field = source->Fields(j);
        if (TField* column = target->FindField(field->FieldName())) {
          try {
            column->SetValue(field->Value());
          } catch (const EDatabaseError& refusal) {
            // Refused before any engine saw it: said as the engines say it.
            progress.Refused(SourceRowName(*source, i));
            throw NewTableMisfit(*column, field->Value(), refusal);
          }
          assigned = true;
        }
      }
      if (assigned) {
        progress.CopyRow([&] { target->Post(); }, [&] { return SourceRowName(*source, i); });
      } else {
        target->Cancel();
      }
    }
  } catch (...) {
    // The row that failed is left being inserted, as the table component's copy leaves it.
    if (target->State() == dsInsert) progress.LeftUnsaved();
    throw;
  }
  figures.Done(target->RecordCount());
}

void TForm1::Bt_ClonePKClick(TObject* /*Sender*/) {
  TBookmarkList* selected = DBGrid1->SelectedRows();
  if (selected->Count() == 0) return;
  TBusyCursor busy;
  CopyFigures figures(*DBGrid2, "by the key list");
  TCopyProgress progress(*this, *ADOConnection1, TCopyProgress::Method::kByKeys, selected->Count(),
                         "NewTable");
  const std::unique_ptr<engine::WorkLock> copying = OwnNewTable(*ADOConnection1);

  RecreateNewTable();

  TDataSet* source = DBGrid1->DataSource()->DataSet();
  TField* key = source->FindField("OldTableID");
  if (key == nullptr) return;

  try {
    // The key list is written straight into the statement's text: at millions of keys, a list
    // of its own copied into the text afterwards costs a tenth of the whole copy.
    std::string text = kCopyByKeysHead;
    const std::size_t keys_begin = text.size();
    text.reserve(keys_begin + static_cast<std::size_t>(selected->Count()) * 8);
    for (int i = 0; i < selected->Count(); ++i) {
      progress.AtRow(i);
      source->GotoBookmark(selected->Items(i));
      if (i > 0) text += ',';
      AppendKeyListEntry(text, *key, i);
    }
    const std::size_t keys_size = text.size() - keys_begin;
    text += kCopyByKeysTail;

    ADOCommand2->SetParamCheck(true);
    ADOCommand2->SetPrepared(false);
    ADOCommand2->SetCommandText(std::move(text));
    try {
      progress.RunStatement([&] { ADOCommand2->Execute().Release(); });
    } catch (const engine::EngineError& error) {
      if (error.kind() != engine::EngineError::Kind::Constraint) throw;
      std::optional<RefusedRow> refused;
      try {
        const std::string_view keys =
            std::string_view(ADOCommand2->CommandText()).substr(keys_begin, keys_size);
        refused = FindRefusedRow(*ADOConnection1, keys, [&] { progress.SafePoint(); });
      } catch (const engine::EngineError&) {
        throw error;  // the search failed too: the copy's own error says what happened
      }
      if (!refused) throw;
      progress.Refused(refused->row);
      throw refused->error;
    }
  } catch (...) {
    if (!progress.StoppedByUser()) throw;
    // The statement was interrupted and undone, or never sent: NewTable stands empty.
    DBGrid2->DataSource()->SetDataSet(ADOTable2);
    ShowNewTableAsItStands();
    throw;
  }

  DBGrid2->DataSource()->SetDataSet(ADOTable2);
  ADOTable2->SetActive(true);
  figures.Done(ADOTable2->RecordCount());
}
