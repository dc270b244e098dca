#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/Buttons.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/StdCtrls.h"

namespace testing_support {

// A grid stand-in: a container control on a QTableView, as the data-aware grid is.
class TTestGrid : public TWinControl {
 public:
  explicit TTestGrid(TComponent* owner);
};

// A non-visual component with a property of every kind. Records its Loaded() calls and its
// destruction; fails Loaded() when FailOnLoad is set.
class TProbe : public TComponent {
 public:
  enum Mode { pmOff, pmOn, pmAuto };
  explicit TProbe(TComponent* owner) : TComponent(owner) {}
  ~TProbe() override;

  int Count = 0;
  std::string Text;
  bool Flag = false;
  Mode Kind = pmOff;
  unsigned Bits = 0;
  TProbe* Peer = nullptr;
  bool FailOnLoad = false;

  void Loaded() override;

  static std::vector<std::string>& LoadedNames();
  static int& Destroyed();
};

// Registers TTestGrid and TProbe once per process.
void RegisterTestClasses();

// The test window, built like the program's: a top band with a label and four buttons and a
// grid panel with two grids. Its components are written in an order other than their tab order,
// and DBGrid1 with a stored geometry that alignment must replace.
std::string MainTestLayout();

class TTestForm : public TForm {
 public:
  TPanel* Panel_Top = nullptr;
  TPanel* Panel_Grid = nullptr;
  TLabel* Label1 = nullptr;
  TBitBtn* Bt_Open = nullptr;
  TBitBtn* Bt_ClonePSQL = nullptr;
  TBitBtn* Bt_CloneInsert = nullptr;
  TBitBtn* Bt_ClonePK = nullptr;
  TTestGrid* DBGrid1 = nullptr;
  TTestGrid* DBGrid2 = nullptr;

  void Bt_OpenClick(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

  // What the handlers do: Bt_OpenClick counts and then runs `open_action`; FormClose counts,
  // sets Action = `close_action` and throws when `close_throws`.
  int open_clicks = 0;
  std::function<void()> open_action;
  int closes = 0;
  TCloseAction close_action = caHide;
  bool close_throws = false;

  TTestForm(TComponent* owner, std::string_view layout);
};

// A form that publishes handlers only, for layouts of any shape.
class TBareForm : public TForm {
 public:
  explicit TBareForm(TComponent* owner);
  void ClickA(TObject* /*Sender*/) { ++clicks; }
  void FormClose(TObject*, TCloseAction&) {}
  int clicks = 0;
};

}  // namespace testing_support
