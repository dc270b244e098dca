#pragma once

#include <string_view>

#include "data/AdoCommand.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "forms/Buttons.h"
#include "forms/DBGrids.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/StdCtrls.h"

// The program's only window: a band with "Open / Refresh" and the three copy buttons, the source
// table OldTable in the upper grid and the target table NewTable in the lower one. It owns every
// control and data component; they come from its stored layout.
class TForm1 : public TForm {
 public:  // published: filled in and wired by the stored layout
  TADOConnection* ADOConnection1 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TPanel* Panel_Grid = nullptr;
  TPanel* Panel_Top = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  TBitBtn* Bt_Open = nullptr;
  TBitBtn* Bt_ClonePSQL = nullptr;
  TADOQuery* ADOQuery2 = nullptr;
  TDBGrid* DBGrid2 = nullptr;
  TDataSource* DataSource2 = nullptr;
  TADOCommand* ADOCommand2 = nullptr;
  TADOTable* ADOTable2 = nullptr;
  TLabel* Label1 = nullptr;
  TBitBtn* Bt_CloneInsert = nullptr;
  TBitBtn* Bt_ClonePK = nullptr;

  void FormClose(TObject* Sender, TCloseAction& Action);
  void Bt_OpenClick(TObject* Sender);
  void Bt_ClonePSQLClick(TObject* Sender);
  void Bt_CloneInsertClick(TObject* Sender);
  void Bt_ClonePKClick(TObject* Sender);

  // Builds the window from the layout compiled into the program.
  explicit TForm1(TComponent* Owner);
  // Builds the window from `layout`, a stored layout of the same form.
  TForm1(TComponent* Owner, std::string_view layout);
  ~TForm1() override;

 private:
  // Closes `DataSet` when it is open, swallowing any failure; does nothing for nullptr.
  void CloseDataSetQuietly(TDataSet* DataSet);
  // Ends the transaction Open / Refresh reads in, swallowing any failure: it changed nothing.
  void EndReading();
  // Drops NewTable (ignoring failure) and creates it again empty, in one transaction; leaves both
  // target views closed and pointed at it. Does nothing while no row is selected. A failing
  // CREATE is raised with the views already closed and the transaction undone, so NewTable is
  // as it was (the error box says so).
  void RecreateNewTable();
  // After a failed re-creation: rolls its transaction back and, when that worked and the DROP had
  // removed NewTable, notes for the error box that NewTable is back as it was.
  void UndoRecreation(bool dropped);
  // After a copy the user stopped: the lower grid shows NewTable with the rows copied before the
  // stop. A failure to read it leaves the view closed and is not reported (the stop is).
  void ShowNewTableAsItStands();
};

extern TForm1* Form1;

// The stored layout of TForm1, as compiled into the program.
std::string_view StoredMainLayout();
