/*
 * Tests the reader that builds a form from a text layout of nested objects and their property
 * assignments. Malformed or unknown input must raise ELayoutError, and the message must name the
 * line and the problem. Loaded values must reach their components with the right type and
 * encoding. Loaded hooks run in creation order, and a failing hook is shown without stopping the
 * rest of the load. Control properties, alignment and sizes must reach the Qt widgets, at 120 and
 * at 96 pixels per inch and after resizes, and the tab order must follow the layout. The fixture
 * sets 120 pixels per inch and clears the record of loaded TProbe names before each test.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TestForms.h"
#include "forms/Application.h"
#include "forms/LayoutReader.h"
#include "support/MessageBoxWatcher.h"

namespace testing_support {
namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // The sizes expected by BuildsTheControlTreeAt120PixelsPerInch are those of the main test
    // layout at this density, with no scaling.
    Screen->SetPixelsPerInch(120);
    // The record of loaded names is static and shared by every test, so it is emptied here.
    TProbe::LoadedNames().clear();
  }
  // Sets the density back to 0, so the 120 set here does not carry into later tests outside this
  // fixture.
  void TearDown() override { Screen->SetPixelsPerInch(0); }
};

// Reads the control's own position and size, so they can be compared with the widget's geometry.
QRect Bounds(const TControl* control) {
  return QRect(control->Left(), control->Top(), control->Width(), control->Height());
}

// ---- malformed and unknown input

struct BadLayout {
  // Describes the case; it is also used for the test name and for printing.
  const char* what;
  std::string text;
  // The 1-based line the error message must name.
  int line;
  // A part of the text that the message must contain.
  std::string fragment;
};

// Lets gtest print a case by its description instead of dumping its fields.
void PrintTo(const BadLayout& bad, std::ostream* out) { *out << bad.what; }

std::string Wrap(const std::string& body) {
  return "object Form1: TBareForm\n" + body + "end\n";  // body starts at line 2
}

class BadLayoutTest : public LayoutTest, public ::testing::WithParamInterface<BadLayout> {};

TEST_P(BadLayoutTest, IsRefusedNamingTheLine) {
  const BadLayout& bad = GetParam();
  TBareForm form(nullptr);
  try {
    form.LoadLayout(bad.text);
    // Reached only if loading returns; an exception of any other type also escapes and fails the
    // test.
    FAIL() << "accepted: " << bad.what;
  } catch (const ELayoutError& error) {
    const std::string message = error.what();
    // The message must contain "line N:" for the expected N.
    EXPECT_NE(message.find("line " + std::to_string(bad.line) + ":"), std::string::npos) << message;
    EXPECT_NE(message.find(bad.fragment), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadLayoutTest,
    ::testing::Values(
        BadLayout{"unknown class", Wrap("  object X: TNoSuch\n  end\n"), 2,
                  "unknown class TNoSuch"},
        BadLayout{"unknown property of the form", Wrap("  Caption = 'a'\n  Foo = 1\n"), 3,
                  "no property Foo"},
        BadLayout{"property of another class", Wrap("  object P: TProbe\n    Left = 1\n  end\n"), 3,
                  "TProbe has no property Left"},
        BadLayout{"string for a number", Wrap("  Left = 'abc'\n"), 2, "Left takes a number"},
        BadLayout{"number out of range", Wrap("  Left = 99999999999\n"), 2, "out of range"},
        BadLayout{"number for a string", Wrap("  Caption = 5\n"), 2, "Caption takes a string"},
        BadLayout{"bad boolean", Wrap("  object P: TProbe\n    Flag = Yes\n  end\n"), 3,
                  "True or False"},
        BadLayout{"unknown enum value", Wrap("  object P: TPanel\n    Align = alMiddle\n  end\n"),
                  3, "alMiddle is not a value of Align"},
        BadLayout{"unknown set element", Wrap("  Font.Style = [fsBold, fsHeavy]\n"), 2,
                  "fsHeavy is not a value of Font.Style"},
        BadLayout{"unknown colour", Wrap("  Color = clPlaid\n"), 2, "clPlaid"},
        BadLayout{"unknown handler",
                  Wrap("  object B: TBitBtn\n    OnClick = NoSuchClick\n  end\n"), 3,
                  "no handler NoSuchClick"},
        BadLayout{"handler of another signature",
                  Wrap("  object B: TBitBtn\n    OnClick = FormClose\n  end\n"), 3,
                  "wrong parameters"},
        BadLayout{"unknown reference", Wrap("  object P: TProbe\n    Peer = Nobody\n  end\n"), 3,
                  "no component Nobody"},
        BadLayout{"reference of the wrong class",
                  Wrap("  object P: TProbe\n    Peer = Q\n  end\n  object Q: TPanel\n  end\n"), 3,
                  "Q is a TPanel"},
        BadLayout{"duplicate name", Wrap("  object P: TPanel\n  end\n  object P: TProbe\n  end\n"),
                  4, "named P exists"},
        BadLayout{"component named as the form", Wrap("  object Form1: TProbe\n  end\n"), 2,
                  "named Form1 exists"},
        BadLayout{"control inside a non-visual component",
                  Wrap("  object P: TProbe\n    object L: TLabel\n    end\n  end\n"), 3,
                  "cannot hold controls"},
        BadLayout{"abstract class", Wrap("  object C: TControl\n  end\n"), 2, "cannot be created"},
        BadLayout{"property set twice", Wrap("  Left = 1\n  Left = 2\n"), 3, "set twice"},
        BadLayout{"property after a nested object", Wrap("  object P: TProbe\n  end\n  Left = 1\n"),
                  4, "properties come first"},
        BadLayout{"missing '='", Wrap("  Left 5\n"), 2, "'=' expected"},
        BadLayout{"stray character", Wrap("  Left = 5;\n"), 2, "unexpected ';'"},
        BadLayout{"unterminated string", Wrap("  Caption = 'abc\n"), 2, "unterminated string"},
        BadLayout{"'+' without a string", Wrap("  Caption = 'a' +\n    Left = 1\n"), 3,
                  "a string expected after '+'"},
        BadLayout{"undefined Windows-1251 byte", Wrap("  Caption = '\x98'\n"), 2,
                  "not a Windows-1251 character"},
        BadLayout{"bad character code", Wrap("  Caption = #55296\n"), 2, "not a character"},
        BadLayout{"unclosed set", Wrap("  Font.Style = [fsBold\n"), 3, "expected"},
        BadLayout{"missing end", "object Form1: TBareForm\n  Left = 1\n", 3, "\"end\" expected"},
        BadLayout{"text after the end", Wrap("") + "object X: TProbe\n", 3, "after the end"},
        BadLayout{"not an object", "Left = 1\n", 1, "must start with \"object\""},
        BadLayout{"root of another class", "// comment\nobject Form1: TOther\nend\n", 2,
                  "the layout is of TOther"},
        BadLayout{"dotted reference", Wrap("  object P: TProbe\n    Peer = Form2.P\n  end\n"), 3,
                  "a value expected"}),
    [](const ::testing::TestParamInfo<BadLayout>& info) {
      // Builds a gtest name from the description by keeping only letters and digits. For example,
      // "unknown class" becomes "unknownclass".
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST_F(LayoutTest, PublishedMemberMustBeCreatedWithItsClass) {
  std::string layout = MainTestLayout();
  // Bt_Open as a TProbe: the member is a TBitBtn.
  std::string wrong_class = layout;
  const auto at = wrong_class.find("Bt_Open: TBitBtn");
  // Both strings are 16 characters long; the trailing space keeps the rest of the layout, and
  // every line number, in place.
  wrong_class.replace(at, 16, "Bt_Open: TProbe ");
  // The number of line breaks before the match, plus 1, gives the 1-based line of the changed
  // object.
  const auto line = 1 + std::count(layout.begin(), layout.begin() + at, '\n');
  try {
    TTestForm form(nullptr, wrong_class);
    FAIL() << "accepted Bt_Open as a TProbe";
  } catch (const ELayoutError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("line " + std::to_string(line) + ": TTestForm declares Bt_Open"),
              std::string::npos)
        << error.what();
  }

  std::string missing = layout;
  const auto start = missing.find("    object DBGrid1");
  // Erases from DBGrid1's object line through the first four-space "end" line after it. The 8
  // added is the length of "    end\n".
  missing.erase(start, missing.find("    end\n", start) + 8 - start);
  try {
    TTestForm form(nullptr, missing);
    FAIL() << "accepted a layout without DBGrid1";
  } catch (const ELayoutError& error) {
    EXPECT_NE(std::string(error.what()).find("DBGrid1"), std::string::npos) << error.what();
  }
}

// ---- values

TEST_F(LayoutTest, ValuesOfEveryKindReachTheComponent) {
  TBareForm form(nullptr);
  // Text uses a doubled quote for an apostrophe, '+' to join pieces, and #13#10 for CR and LF.
  // Peer names B before B is created, so the reference is resolved later in the load.
  form.LoadLayout(
      "object Form1: TBareForm\n"
      "  object A: TProbe\n"
      "    Count = -42\n"
      "    Text = 'it''s' + ' joined'#13#10 +\n"
      "      '\xC0\xFF\xA8\xB8\xB9\x88'#1071\n"
      "    Flag = True\n"
      "    Kind = pmAuto\n"
      "    Bits = [pbOne, pbFour]\n"
      "    Peer = B\n"  // written before B exists
      "  end\n"
      "  object B: TProbe\n"
      "    Bits = []\n"
      "    Count = $1F\n"
      "  end\n"
      "end\n");
  auto* a = dynamic_cast<TProbe*>(form.FindComponent("A"));
  auto* b = dynamic_cast<TProbe*>(form.FindComponent("B"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(form.Name(), "Form1");
  EXPECT_EQ(a->Owner(), &form);
  EXPECT_EQ(a->Count, -42);
  // А я Ё ё № € Я
  EXPECT_EQ(a->Text,
            "it's joined\r\n\xD0\x90\xD1\x8F\xD0\x81\xD1\x91\xE2\x84\x96\xE2\x82\xAC\xD0\xAF");
  EXPECT_TRUE(a->Flag);
  EXPECT_EQ(a->Kind, TProbe::pmAuto);
  // The two listed set elements arrive together as the bit mask 5.
  EXPECT_EQ(a->Bits, 5u);
  EXPECT_EQ(a->Peer, b);
  // $1F is hexadecimal, giving 31.
  EXPECT_EQ(b->Count, 31);
  EXPECT_EQ(b->Bits, 0u);
}

TEST_F(LayoutTest, LoadedRunsInCreationOrderAndAFailureIsShownWithoutStoppingTheLoad) {
  // Records message boxes instead of showing them, so the failure report can be checked.
  MessageBoxWatcher watcher;
  TBareForm form(nullptr);
  form.LoadLayout(
      "object Form1: TBareForm\n"
      "  object First: TProbe\n"
      "  end\n"
      "  object Connection: TProbe\n"
      "    FailOnLoad = True\n"
      "  end\n"
      "  object Last: TProbe\n"
      "  end\n"
      "  object Button: TBitBtn\n"
      "    OnClick = ClickA\n"
      "  end\n"
      "end\n");
  // The failing Connection does not keep Last from being created and loaded.
  EXPECT_EQ(TProbe::LoadedNames(), (std::vector<std::string>{"First", "Connection", "Last"}));
  ASSERT_EQ(watcher.shown().size(), 1u);
  EXPECT_EQ(watcher.shown()[0].text, "Cannot connect to Connection.");
  EXPECT_EQ(watcher.shown()[0].icon, QMessageBox::Critical);
  // The form is whole: its handler is wired.
  static_cast<TBitBtn*>(form.FindComponent("Button"))->Click();
  EXPECT_EQ(form.clicks, 1);
}

// ---- the window

TEST_F(LayoutTest, ControlPropertiesReachTheirWidgets) {
  TBareForm form(nullptr);
  form.LoadLayout(
      "object Form1: TBareForm\n"
      "  ClientWidth = 300\n"
      "  ClientHeight = 200\n"
      "  object Flat: TPanel\n"
      "    Align = alClient\n"
      "    BevelOuter = bvNone\n"
      "    object Fill: TPanel\n"
      "      Align = alClient\n"
      "    end\n"
      "    object Sized: TLabel\n"
      "      Left = 7\n"
      "      Top = 9\n"
      "      Width = 290\n"
      "      Height = 50\n"
      "      Caption = 'Hi'\n"
      "    end\n"
      "    object Bold: TBitBtn\n"
      "      Enabled = False\n"
      "      Visible = False\n"
      "      Font.Style = [fsBold, fsItalic]\n"
      "      Font.Height = 20\n"
      "    end\n"
      "  end\n"
      "end\n");
  auto* fill = static_cast<TPanel*>(form.FindComponent("Fill"));
  // Fill fills Flat, and Flat fills the 300 by 200 client area, with no bevel border taking space
  // inside it.
  EXPECT_EQ(Bounds(fill), QRect(0, 0, 300, 200));  // no bevel, no inset

  auto* sized = static_cast<TLabel*>(form.FindComponent("Sized"));
  const QSize text = sized->Widget()->sizeHint();
  // The label sizes itself to its text, whatever Width was written in the layout.
  EXPECT_EQ(Bounds(sized), QRect(7, 9, text.width(), text.height()));  // AutoSize by default
  EXPECT_LT(sized->Width(), 290);

  QWidget* bold = static_cast<TBitBtn*>(form.FindComponent("Bold"))->Widget();
  EXPECT_TRUE(bold->font().bold());
  EXPECT_TRUE(bold->font().italic());
  EXPECT_EQ(bold->font().pixelSize(), 20);
  EXPECT_FALSE(bold->isEnabled());
  form.Show();
  // Visible = False keeps the button hidden even after the form is shown, while Fill shows with
  // the form.
  EXPECT_FALSE(bold->isVisible());
  EXPECT_TRUE(fill->Widget()->isVisible());
  form.Hide();
}

TEST_F(LayoutTest, BuildsTheControlTreeAt120PixelsPerInch) {
  TTestForm form(nullptr, MainTestLayout());
  EXPECT_EQ(form.Caption(), "Form1");
  EXPECT_EQ(form.Widget()->windowTitle(), "Form1");
  EXPECT_EQ(form.Parent(), nullptr);
  EXPECT_EQ(form.Panel_Top->Parent(), &form);
  EXPECT_EQ(form.Panel_Grid->Parent(), &form);
  EXPECT_EQ(form.DBGrid1->Parent(), form.Panel_Grid);
  EXPECT_EQ(form.DBGrid2->Parent(), form.Panel_Grid);
  EXPECT_EQ(form.Bt_Open->Parent(), form.Panel_Top);
  EXPECT_EQ(form.Label1->Parent(), form.Panel_Top);
  EXPECT_EQ(form.Bt_Open->Widget()->parentWidget(), form.Panel_Top->Widget());
  EXPECT_EQ(form.DBGrid1->Widget()->parentWidget(), form.Panel_Grid->Widget());
  EXPECT_EQ(form.Bt_Open->Owner(), &form);
  EXPECT_EQ(form.DBGrid1->Owner(), &form);

  // "Все 'ок'!" from Windows-1251.
  const char* label = "\xD0\x92\xD1\x81\xD0\xB5 '\xD0\xBE\xD0\xBA'!";
  EXPECT_EQ(form.Label1->Caption(), label);
  EXPECT_EQ(static_cast<QLabel*>(form.Label1->Widget())->text(), QString::fromUtf8(label));
  EXPECT_EQ(static_cast<QPushButton*>(form.Bt_Open->Widget())->text(), "Open / Refresh");

  EXPECT_EQ(form.Widget()->font().pixelSize(), 13);
  // The outer size, 563 by 559, is the client area, 555 by 532, plus a frame that adds 8 to the
  // width and 27 to the height.
  EXPECT_EQ(QRect(form.Left(), form.Top(), form.Width(), form.Height()), QRect(358, 119, 563, 559));
  EXPECT_EQ(form.ClientWidth(), 555);
  EXPECT_EQ(form.ClientHeight(), 532);
  EXPECT_EQ(form.Widget()->size(), QSize(555, 532));
  EXPECT_EQ(Bounds(form.Panel_Top), QRect(0, 0, 555, 65));
  EXPECT_EQ(Bounds(form.Panel_Grid), QRect(0, 65, 555, 467));
  // Each grid sits 1 pixel inside Panel_Grid, so 555 - 2 = 553 wide. DBGrid1 ends at y 328, where
  // DBGrid2 starts, and DBGrid2 ends at 328 + 138 = 466, which is one pixel short of 467.
  EXPECT_EQ(Bounds(form.DBGrid1), QRect(1, 1, 553, 327));
  EXPECT_EQ(Bounds(form.DBGrid2), QRect(1, 328, 553, 138));
  EXPECT_EQ(form.DBGrid1->Widget()->geometry(), QRect(1, 1, 553, 327));
  EXPECT_EQ(form.DBGrid2->Widget()->geometry(), QRect(1, 328, 553, 138));
  // With AutoSize False, the label keeps the size written in the layout.
  EXPECT_EQ(Bounds(form.Label1), QRect(124, 4, 389, 25));  // AutoSize False keeps it
  EXPECT_EQ(Bounds(form.Bt_ClonePK), QRect(376, 32, 137, 25));
  EXPECT_EQ(form.Bt_ClonePK->Widget()->geometry(), QRect(376, 32, 137, 25));
}

TEST_F(LayoutTest, ScalesByTheTextHeightOnA96PixelsPerInchScreen) {
  Screen->SetPixelsPerInch(96);
  TTestForm form(nullptr, MainTestLayout());
  // round(13 * 96 / 120) = 10; then sizes follow the text that font really makes.
  const QFont font = form.Widget()->font();
  EXPECT_EQ(font.pixelSize(), 10);
  EXPECT_EQ(form.Font()->Height(), -10);
  // The height of the text the scaled font really makes; the sizes below scale by this height over
  // 16.
  const int text = QFontMetrics(font).height();
  // If the text were 16 high, every value would scale to itself, and the test could not tell
  // scaling from none.
  ASSERT_NE(text, 16) << "the scaling would not show";
  auto scaled = [text](int value) { return MulDiv(value, text, 16); };

  EXPECT_EQ(form.PixelsPerInch(), 96);
  EXPECT_EQ(form.ClientWidth(), scaled(555));
  EXPECT_EQ(form.ClientHeight(), scaled(532));
  EXPECT_EQ(form.Width(), scaled(563));
  EXPECT_EQ(form.Left(), scaled(358));
  EXPECT_EQ(form.Widget()->size(), QSize(scaled(555), scaled(532)));
  EXPECT_EQ(Bounds(form.Panel_Top), QRect(0, 0, scaled(555), scaled(65)));
  EXPECT_EQ(Bounds(form.Panel_Grid), QRect(0, scaled(65), scaled(555), scaled(532) - scaled(65)));
  // The same one-pixel insets as at 120 pixels per inch, applied to the scaled panel sizes.
  const int grid_width = scaled(555) - 2;
  const int grid_bottom = scaled(532) - scaled(65) - 1;
  EXPECT_EQ(Bounds(form.DBGrid2), QRect(1, grid_bottom - scaled(138), grid_width, scaled(138)));
  EXPECT_EQ(Bounds(form.DBGrid1), QRect(1, 1, grid_width, grid_bottom - scaled(138) - 1));
  EXPECT_EQ(Bounds(form.Bt_Open), QRect(scaled(4), scaled(16), scaled(105), scaled(25)));
  EXPECT_EQ(form.Bt_Open->Widget()->geometry(), Bounds(form.Bt_Open));
  EXPECT_EQ(Bounds(form.Label1), QRect(scaled(124), scaled(4), scaled(389), scaled(25)));
}

TEST_F(LayoutTest, AlignmentHoldsWhenTheWindowIsResized) {
  TTestForm form(nullptr, MainTestLayout());
  auto check = [&form](int width, int height) {
    EXPECT_EQ(Bounds(form.Panel_Top), QRect(0, 0, width, 65));
    EXPECT_EQ(Bounds(form.Panel_Grid), QRect(0, 65, width, height - 65));
    const int grid_bottom = height - 65 - 1;
    EXPECT_EQ(Bounds(form.DBGrid2), QRect(1, grid_bottom - 138, width - 2, 138));
    EXPECT_EQ(Bounds(form.DBGrid1), QRect(1, 1, width - 2, grid_bottom - 138 - 1));
    EXPECT_EQ(form.DBGrid1->Widget()->geometry(), Bounds(form.DBGrid1));
    // Controls without alignment keep their position and size when the form is resized.
    EXPECT_EQ(Bounds(form.Bt_Open), QRect(4, 16, 105, 25));  // unaligned: stays
  };
  form.SetClientWidth(800);
  form.SetClientHeight(700);
  check(800, 700);
  // 800 plus the 8-pixel frame width from the layout (563 - 555) gives 808.
  EXPECT_EQ(form.Width(), 808);  // the frame of the layout stays

  // As the user resizes the shown window.
  form.Show();
  // Resizing the shown widget updates the form's client size, and alignment follows it.
  form.Widget()->resize(640, 400);
  EXPECT_EQ(form.ClientWidth(), 640);
  check(640, 400);
  form.Hide();
}

TEST_F(LayoutTest, TabOrderFollowsTabOrderDepthFirst) {
  TTestForm form(nullptr, MainTestLayout());
  std::vector<QWidget*> expected = {form.DBGrid1->Widget(),        form.DBGrid2->Widget(),
                                    form.Bt_Open->Widget(),        form.Bt_ClonePSQL->Widget(),
                                    form.Bt_CloneInsert->Widget(), form.Bt_ClonePK->Widget()};
  // The focus chain is a ring; Tab walks it from the widget that has the focus.
  std::vector<QWidget*> chain = {expected.front()};
  QWidget* widget = expected.front();
  // The loop is capped at 200 steps, so a chain that never returns to the first widget cannot hang
  // the test.
  for (int steps = 0; steps < 200; ++steps) {
    widget = widget->nextInFocusChain();
    if (widget == expected.front()) break;
    // Only widgets that take Tab focus and belong to this form's window count in the chain.
    if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->window() == form.Widget()) {
      chain.push_back(widget);
    }
  }
  EXPECT_EQ(chain, expected);

  // The first in tab order has the focus when the window shows.
  form.Show();
  // Showing the form puts the focus on the first widget in tab order.
  EXPECT_EQ(form.Widget()->focusWidget(), form.DBGrid1->Widget());
  form.Hide();
}

}  // namespace
}  // namespace testing_support
