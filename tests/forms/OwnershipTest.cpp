/*
 * Tests which objects go when a whole form, one container or one control is deleted, and when
 * loading a layout fails. Each test builds a TTestForm from MainTestLayout, in some tests with two
 * TProbe components added. Widgets are watched through QPointer, which becomes null once its
 * object is deleted, and probes through the shared TProbe::Destroyed() count.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>

#include "TestForms.h"

namespace testing_support {
namespace {

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen->SetPixelsPerInch(120);
    // Destroyed() is a process-wide counter, so it is reset before each test to count only that
    // test's probes.
    TProbe::Destroyed() = 0;
  }
  void TearDown() override { Screen->SetPixelsPerInch(0); }
};

// The last "end\n" closes Form1, so both probes become direct children of the form; Probe1's Peer
// names Probe2, which the text only declares further on.
std::string LayoutWithProbes() {
  std::string layout = MainTestLayout();
  layout.insert(layout.rfind("end\n"),
                "  object Probe1: TProbe\n    Peer = Probe2\n  end\n"
                "  object Probe2: TProbe\n  end\n");
  return layout;
}

TEST_F(OwnershipTest, DestroyingTheFormDestroysItsComponentsAndWidgets) {
  auto* form = new TTestForm(nullptr, LayoutWithProbes());
  // Nine components of the main layout plus the two probes.
  EXPECT_EQ(form->ComponentCount(), 11);
  QPointer<QWidget> window = form->Widget();
  QPointer<QWidget> panel = form->Panel_Grid->Widget();
  QPointer<QWidget> grid = form->DBGrid1->Widget();
  QPointer<QWidget> button = form->Bt_Open->Widget();
  delete form;
  EXPECT_EQ(TProbe::Destroyed(), 2);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(panel.isNull());
  EXPECT_TRUE(grid.isNull());
  EXPECT_TRUE(button.isNull());
}

TEST_F(OwnershipTest, AContainerDestroyedFirstTakesTheChildWidgetsButNotTheChildren) {
  auto* form = new TTestForm(nullptr, MainTestLayout());
  TBitBtn* open = form->Bt_Open;
  QPointer<QWidget> button = open->Widget();
  // Only the top panel is deleted: its widget takes the button's widget along, but Bt_Open itself,
  // owned by the form, stays alive with no widget and no parent.
  delete form->Panel_Top;
  EXPECT_TRUE(button.isNull());
  EXPECT_EQ(open->Widget(), nullptr);
  EXPECT_EQ(open->Parent(), nullptr);
  // Panel_Top filled the top 65 pixels, so the alClient panel moves from Top 65 to 0.
  EXPECT_EQ(form->Panel_Grid->Top(), 0);  // the band is gone: the client takes its room
  // The control still answers without its widget.
  open->SetCaption("later");
  open->SetBounds(1, 2, 3, 4);
  EXPECT_EQ(open->Caption(), "later");
  EXPECT_EQ(form->FindComponent("Bt_Open"), open);
  // The form still owns Bt_Open and deletes it here.
  delete form;
}

TEST_F(OwnershipTest, AControlDestroyedAloneLeavesItsParent) {
  TTestForm form(nullptr, MainTestLayout());
  const int children = form.Panel_Grid->ControlCount();
  delete form.DBGrid2;
  EXPECT_EQ(form.Panel_Grid->ControlCount(), children - 1);
  EXPECT_EQ(form.FindComponent("DBGrid2"), nullptr);
  // The bottom grid's room goes to the client grid.
  EXPECT_EQ(form.DBGrid1->Height(), 465);
}

TEST_F(OwnershipTest, AFailedLoadLeavesNothingBehindTheForm) {
  std::string layout = LayoutWithProbes();
  // TNoSuchClass is unregistered and comes after both probes, so loading fails once they exist;
  // the count of 2 shows the failed constructor destroyed them.
  layout.insert(layout.rfind("end\n"), "  object Broken: TNoSuchClass\n  end\n");
  EXPECT_THROW(TTestForm(nullptr, layout), ELayoutError);
  EXPECT_EQ(TProbe::Destroyed(), 2);
}

}  // namespace
}  // namespace testing_support
