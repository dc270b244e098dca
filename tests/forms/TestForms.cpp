/*
 * Provides the test component classes, their registration, the main layout text and the
 * constructors of the two test forms. TTestForm publishes each component field and handler by name
 * and then loads the layout, so the loader can fill the fields and bind the events it names. Both
 * form constructors call RegisterTestClasses first, so TTestGrid and TProbe are known before any
 * layout is read. TProbe's two statics are shared by every probe in the process and record
 * Loaded() calls and destructions across tests.
 */
#include "TestForms.h"

#include <QTableView>

#include "forms/ClassRegistry.h"

namespace testing_support {

// The grid's widget is a new QTableView handed to the TWinControl base.
TTestGrid::TTestGrid(TComponent* owner) : TWinControl(owner, new QTableView) {}

// Counts every destruction, including those during a failed load or a form's deletion.
TProbe::~TProbe() { ++Destroyed(); }

void TProbe::Loaded() {
  // The name is recorded before the possible throw, so a failing probe still appears in
  // LoadedNames.
  LoadedNames().push_back(Name());
  if (FailOnLoad) throw Exception("Cannot connect to " + Name());
}

// A function-local static shared by every probe; nothing here clears it, so tests that read it
// must empty it themselves.
std::vector<std::string>& TProbe::LoadedNames() {
  static std::vector<std::string> names;
  return names;
}

// Returned by reference so that tests can reset the count by assignment.
int& TProbe::Destroyed() {
  static int count = 0;
  return count;
}

void RegisterTestClasses() {
  // The local static is initialised once per process by the lambda, so later calls register
  // nothing again.
  static const bool registered = [] {
    auto& registry = forms::ClassRegistry::Global();
    registry.Register<TTestGrid>("TTestGrid", "TWinControl");
    // Each property is given by the name a layout writes and a setter; Enum maps each identifier
    // to its value, Set maps each identifier to one bit, and Reference takes another TProbe, as
    // Peer = Probe2 does.
    registry.Register<TProbe>("TProbe")
        .Int("Count", [](TProbe& p, int v) { p.Count = v; })
        .String("Text", [](TProbe& p, std::string v) { p.Text = std::move(v); })
        .Bool("Flag", [](TProbe& p, bool v) { p.Flag = v; })
        .Enum<TProbe::Mode>(
            "Kind", [](TProbe& p, TProbe::Mode v) { p.Kind = v; },
            {{"pmOff", TProbe::pmOff}, {"pmOn", TProbe::pmOn}, {"pmAuto", TProbe::pmAuto}})
        .Set("Bits", [](TProbe& p, unsigned v) { p.Bits = v; },
             {{"pbOne", 1u}, {"pbTwo", 2u}, {"pbFour", 4u}})
        .Reference<TProbe>("Peer", [](TProbe& p, TProbe* v) { p.Peer = v; })
        .Bool("FailOnLoad", [](TProbe& p, bool v) { p.FailOnLoad = v; });
    return true;
  }();
  (void)registered;
}

std::string MainTestLayout() {
  // The components are written out of tab order: Panel_Top (TabOrder 1) before Panel_Grid (0), the
  // buttons as 3, 0, 2, 1, and DBGrid2 before DBGrid1. The figures agree: ClientHeight 532 = 65 +
  // 467, and DBGrid2's Top 328 = 467 − 1 − 138.
  return "// The test window. Positions are design pixels at 120 pixels per inch.\n"
         "object Form1: TTestForm\n"
         "  Left = 358\n"
         "  Top = 119\n"
         "  Width = 563\n"
         "  Height = 559\n"
         "  ClientWidth = 555\n"
         "  ClientHeight = 532\n"
         "  Caption = 'Form1'\n"
         "  Color = clBtnFace\n"
         "  Font.Charset = DEFAULT_CHARSET\n"
         "  Font.Color = clWindowText\n"
         "  Font.Height = -13\n"
         "  Font.Name = 'MS Sans Serif'\n"
         "  Font.Style = []\n"
         "  OnClose = FormClose\n"
         "  PixelsPerInch = 120\n"
         "  TextHeight = 16\n"
         "  object Panel_Top: TPanel\n"
         "    Left = 0\n"
         "    Top = 0\n"
         "    Width = 555\n"
         "    Height = 65\n"
         "    Align = alTop\n"
         "    TabOrder = 1\n"
         "    object Label1: TLabel\n"
         "      Left = 124\n"
         "      Top = 4\n"
         "      Width = 389\n"
         "      Height = 25\n"
         "      Alignment = taCenter\n"
         "      AutoSize = False\n"
         // "Все 'ок'" in Windows-1251, then a character code.
         "      Caption = '\xC2\xF1\xE5 ''\xEE\xEA''' +\n"
         "        #33\n"
         "      Layout = tlCenter\n"
         "    end\n"
         "    object Bt_ClonePK: TBitBtn\n"
         "      Left = 376\n"
         "      Top = 32\n"
         "      Width = 137\n"
         "      Height = 25\n"
         "      Caption = 'Clone PK'\n"
         "      TabOrder = 3\n"
         "    end\n"
         "    object Bt_Open: TBitBtn\n"
         "      Left = 4\n"
         "      Top = 16\n"
         "      Width = 105\n"
         "      Height = 25\n"
         "      Caption = 'Open / Refresh'\n"
         "      TabOrder = 0\n"
         "      OnClick = Bt_OpenClick\n"
         "    end\n"
         "    object Bt_CloneInsert: TBitBtn\n"
         "      Left = 268\n"
         "      Top = 32\n"
         "      Width = 105\n"
         "      Height = 25\n"
         "      Caption = 'Table->Insert()'\n"
         "      TabOrder = 2\n"
         "    end\n"
         "    object Bt_ClonePSQL: TBitBtn\n"
         "      Left = 124\n"
         "      Top = 32\n"
         "      Width = 141\n"
         "      Height = 25\n"
         "      Caption = 'Clone PSQL'\n"
         "      TabOrder = 1\n"
         "    end\n"
         "  end\n"
         "  object Panel_Grid: TPanel\n"
         "    Left = 0\n"
         "    Top = 65\n"
         "    Width = 555\n"
         "    Height = 467\n"
         "    Align = alClient\n"
         "    TabOrder = 0\n"
         "    object DBGrid2: TTestGrid\n"
         "      Left = 1\n"
         "      Top = 328\n"
         "      Width = 553\n"
         "      Height = 138\n"
         "      Align = alBottom\n"
         "      TabOrder = 1\n"
         "    end\n"
         "    object DBGrid1: TTestGrid\n"
         "      Left = 0\n"
         "      Top = 0\n"
         "      Width = 10\n"
         "      Height = 10\n"
         "      Align = alClient\n"
         "      TabOrder = 0\n"
         "    end\n"
         "  end\n"
         "end\n";
}

TTestForm::TTestForm(TComponent* owner, std::string_view layout) : TForm(owner, "TTestForm") {
  RegisterTestClasses();
  // Publishing comes before LoadLayout so that the loader can assign each field, all of which stay
  // null until then.
  PublishComponent("Panel_Top", Panel_Top);
  PublishComponent("Panel_Grid", Panel_Grid);
  PublishComponent("Label1", Label1);
  PublishComponent("Bt_Open", Bt_Open);
  PublishComponent("Bt_ClonePSQL", Bt_ClonePSQL);
  PublishComponent("Bt_CloneInsert", Bt_CloneInsert);
  PublishComponent("Bt_ClonePK", Bt_ClonePK);
  PublishComponent("DBGrid1", DBGrid1);
  PublishComponent("DBGrid2", DBGrid2);
  PublishHandler("Bt_OpenClick", &TTestForm::Bt_OpenClick);
  PublishHandler("FormClose", this, &TTestForm::FormClose);
  // Called last; if it throws, the constructor fails and the form is never returned.
  LoadLayout(layout);
}

void TTestForm::Bt_OpenClick(TObject* /*Sender*/) {
  ++open_clicks;
  // An empty open_action is skipped, so a click only counts.
  if (open_action) open_action();
}

void TTestForm::FormClose(TObject* /*Sender*/, TCloseAction& Action) {
  ++closes;
  // Action is set before the throw, so a throwing close still leaves the chosen action in place.
  Action = close_action;
  if (close_throws) throw Exception("Cannot close");
}

// Publishes handlers but no components and loads no layout, leaving the layout to the caller.
TBareForm::TBareForm(TComponent* owner) : TForm(owner, "TBareForm") {
  RegisterTestClasses();
  PublishHandler("ClickA", &TBareForm::ClickA);
  PublishHandler("FormClose", &TBareForm::FormClose);
}

}  // namespace testing_support
