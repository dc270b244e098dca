/*
 * Tests the forms layer under a running Qt application. It covers the text shown for an error
 * message, clearing the upper halves of the vector registers, the application title, and the
 * dispatcher that turns anything an event handler throws into one critical message box. It also
 * covers how windows close and are destroyed. MessageBoxWatcher records each box shown while it
 * exists, so a test can count the boxes and check their text, title, icon and buttons. Window
 * tests set the screen's pixels per inch before each test and set it back to 0 after.
 */
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <QPointer>
#include <QTest>
#include <QTimer>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "TestForms.h"
#include "forms/Application.h"
#include "forms/VectorState.h"
#include "support/MessageBoxWatcher.h"

namespace testing_support {
namespace {

struct MessageCase {
  std::string message;
  std::string shown;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << '"' << c.message << '"'; }

class ExceptionMessageTextTest : public ::testing::TestWithParam<MessageCase> {};

// A period is added only when the last byte sorts after '.'. '2', '/' and letters do, while '!',
// ')', '-' and '.' itself do not. The last byte of a non-ASCII UTF-8 letter lies above 0x7F, so it
// gets one too. Empty text stays empty.
TEST_P(ExceptionMessageTextTest, AppendsAPeriodAfterCharactersSortingAfterIt) {
  EXPECT_EQ(ExceptionMessageText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExceptionMessageTextTest,
    ::testing::Values(MessageCase{"abc", "abc."}, MessageCase{"abc.", "abc."},
                      MessageCase{"Done!", "Done!"}, MessageCase{"", ""},
                      MessageCase{"f(x)", "f(x)"}, MessageCase{"row 12", "row 12."},
                      MessageCase{"a/", "a/."}, MessageCase{"a-", "a-"},
                      // "Ошибка": ends in a Cyrillic letter.
                      MessageCase{"\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0",
                                  "\xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0."}));

// Whether the upper halves of the AVX registers are in use, where the processor can tell
// (XGETBV with ECX = 1); nothing where it cannot.
std::optional<bool> UpperVectorStateInUse() {
#if defined(__x86_64__)
  // In leaf 0xD, sub-leaf 1, bit 2 of EAX says whether XGETBV accepts ECX = 1. Without AVX or that
  // bit, the question has no answer.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__builtin_cpu_supports("avx") || __get_cpuid_count(0xD, 1, &a, &b, &c, &d) == 0 ||
      (a & (1u << 2)) == 0) {
    return std::nullopt;
  }
  unsigned low = 0, high = 0;
  // With ECX = 1, XGETBV returns in EDX:EAX the state components currently in use; bit 2 marks the
  // upper AVX halves.
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return (low & (1u << 2)) != 0;
#else
  return std::nullopt;
#endif
}

// Left in use (as starting Qt's GUI leaves them), they slow every SSE instruction after them.
TEST(ApplicationTest, TheUpperVectorStateIsClearedWhereItWasLeftInUse) {
  // Only a missing answer skips: ! on an optional tests whether it holds a value, not the bool
  // inside it.
  if (!UpperVectorStateInUse()) GTEST_SKIP() << "the processor cannot tell whether it is in use";
#if defined(__x86_64__)
  // Writing all of ymm1 puts its upper half in use. The clobber tells the compiler the register
  // changed.
  asm volatile("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1");
#endif
  ASSERT_EQ(UpperVectorStateInUse(), true);
  forms::ClearUpperVectorState();
  EXPECT_EQ(UpperVectorStateInUse(), false);
}

// The title is set back so later tests comparing against Title() see the program name again.
TEST(ApplicationTest, TitleIsTheProgramNameUnlessSet) {
  EXPECT_EQ(Application->Title(), "recordcopy");
  Application->SetTitle("other");
  EXPECT_EQ(Application->Title(), "other");
  Application->SetTitle("recordcopy");
}

struct ThrowCase {
  const char* what;
  std::function<void()> thrower;
  std::string shown;
};

void PrintTo(const ThrowCase& c, std::ostream* out) { *out << c.what; }

class DispatcherTest : public ::testing::TestWithParam<ThrowCase> {};

// HandleEvent must catch whatever the handler throws and show exactly one critical box, with one
// button and the application's title. It must then return normally, so after becomes true.
TEST_P(DispatcherTest, ShowsEveryErrorInOneCriticalBoxAndReturns) {
  MessageBoxWatcher watcher;
  bool after = false;
  Application->HandleEvent(GetParam().thrower);
  after = true;
  ASSERT_EQ(watcher.shown().size(), 1u);
  const ShownMessage& box = watcher.shown()[0];
  EXPECT_EQ(box.text.toStdString(), GetParam().shown);
  EXPECT_EQ(box.title.toStdString(), Application->Title());
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, 1);
  EXPECT_TRUE(after);
}

// Exception and std::exception messages follow the period rule, while anything else gets a fixed
// text. The name generator uses what, so each case is named by its kind.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DispatcherTest,
    ::testing::Values(
        ThrowCase{"Exception", [] { throw Exception("Table is locked"); }, "Table is locked."},
        ThrowCase{"StdException", [] { throw std::out_of_range("index 3 out of range"); },
                  "index 3 out of range."},
        ThrowCase{"Anything", [] { throw 42; }, "An error of unknown kind occurred."}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.what); });

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Screen->SetPixelsPerInch(120); }
  void TearDown() override { Screen->SetPixelsPerInch(0); }
};

// open_action throws only when open_clicks is 1. So the first click fails, and the second goes
// through with no new box and the form still shown.
TEST_F(WindowTest, AThrowingClickHandlerShowsOneBoxAndTheWindowGoesOn) {
  TTestForm form(nullptr, MainTestLayout());
  form.open_action = [&form] {
    if (form.open_clicks == 1) throw Exception("Cannot open OldTable: file is locked");
  };
  form.Show();
  MessageBoxWatcher watcher;
  QTest::mouseClick(form.Bt_Open->Widget(), Qt::LeftButton);
  ASSERT_EQ(watcher.shown().size(), 1u);
  EXPECT_EQ(watcher.shown()[0].text, "Cannot open OldTable: file is locked.");
  EXPECT_EQ(watcher.shown()[0].title.toStdString(), Application->Title());
  EXPECT_EQ(watcher.shown()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.shown()[0].buttons, 1);

  QTest::mouseClick(form.Bt_Open->Widget(), Qt::LeftButton);
  EXPECT_EQ(form.open_clicks, 2);
  EXPECT_EQ(watcher.shown().size(), 1u);
  EXPECT_TRUE(form.Visible());
}

// caNone keeps the window open. With caHide and a throwing close handler, the failure is shown and
// the window hides anyway.
TEST_F(WindowTest, CloseActionDecidesWhetherTheWindowCloses) {
  TTestForm form(nullptr, MainTestLayout());
  form.Show();
  form.close_action = caNone;
  form.Close();
  EXPECT_EQ(form.closes, 1);
  EXPECT_TRUE(form.Visible());
  EXPECT_TRUE(form.Widget()->isVisible());

  // A failing handler is shown; the window closes as the action says.
  MessageBoxWatcher watcher;
  form.close_action = caHide;
  form.close_throws = true;
  form.Close();
  EXPECT_EQ(form.closes, 2);
  EXPECT_EQ(watcher.texts(), std::vector<QString>{"Cannot close."});
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(form.Widget()->isVisible());
}

// CreateForm fills in the given pointers, and the first form created becomes the main form, owned
// by Application. The zero-delay timer fires once Run's event loop starts. Closing the main form
// ends Run, after which both forms are destroyed and both pointers are null.
TEST_F(WindowTest, ClosingTheMainFormEndsRunAndDestroysTheForms) {
  Application->Initialize();
  TTestForm* main_form = nullptr;
  TTestForm* second = nullptr;
  Application->CreateForm(main_form, MainTestLayout());
  Application->CreateForm(second, MainTestLayout());
  ASSERT_NE(main_form, nullptr);
  EXPECT_EQ(Application->MainForm(), main_form);
  EXPECT_EQ(main_form->Owner(), Application);

  bool was_visible = false;
  QTimer::singleShot(0, [&] {
    was_visible = main_form->Widget()->isVisible();
    main_form->Close();
  });
  Application->Run();
  EXPECT_TRUE(was_visible);
  EXPECT_EQ(main_form, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(Application->ComponentCount(), 0);
}

// caFree puts off destruction: the window still exists right after Close returns. qWait lets the
// event loop delete it along with its button, and each QPointer then reads null.
TEST_F(WindowTest, CaFreeDestroysTheFormOnceTheCloseIsDone) {
  auto* form = new TTestForm(Application, MainTestLayout());
  QPointer<QWidget> window = form->Widget();
  QPointer<QWidget> button = form->Bt_Open->Widget();
  form->close_action = caFree;
  form->Show();
  form->Close();
  EXPECT_FALSE(window.isNull());  // not inside its own close
  EXPECT_FALSE(window->isVisible());
  QTest::qWait(20);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(button.isNull());
  EXPECT_EQ(Application->ComponentCount(), 0);
}

}  // namespace
}  // namespace testing_support
