/*
 * Ties the data-aware grid to its Qt grid view and to the stored layouts. The widget is a
 * forms::GridView created with the default options. It asks its questions in an Ok/Cancel box and
 * runs user handlers through the application's event handling; the grid then wraps each handler in
 * RunWaitingForTheDatabase, which shows a stoppable wait while the dataset's connection is open.
 * The view holds the data source, options and read-only state, so the setters do nothing once the
 * widget is gone. The title font goes to the horizontal header on every change and is scaled with
 * the grid's own fonts.
 */
#include "forms/DBGrids.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>

#include "data/AdoDataSet.h"
#include "forms/Application.h"
#include "forms/Forms.h"
#include "forms/Progress.h"

namespace {

// The box defaults to Cancel, so only an explicit Ok makes the answer true.
forms::GridView* NewGridView() {
  auto* view = new forms::GridView(
      nullptr, [](const std::function<void()>& handler) { Application->HandleEvent(handler); },
      [](const QString& question) {
        // Held in a QPointer so that, if the window is deleted while the box runs its own event
        // loop, the pointer turns null and no activation is tried.
        QPointer<QWidget> active = QApplication::activeWindow();
        const bool yes = QMessageBox::question(active, QString::fromStdString(Application->Title()),
                                               question, QMessageBox::Ok | QMessageBox::Cancel,
                                               QMessageBox::Cancel) == QMessageBox::Ok;
        // The keys go back to the grid's window, as after an error box.
        if (active != nullptr && active->isVisible()) active->activateWindow();
        return yes;
      });
  // The view starts with the grid's defaults; a stored Options value replaces them later through
  // SetOptions.
  view->SetOptions(TDBGrid::kDefaultOptions);
  return view;
}

}  // namespace

// The constructor replaces the view's handler runner. Each handler still passes through the
// application's event handling, but now inside the database wait.
TDBGrid::TDBGrid(TComponent* owner) : TWinControl(owner, NewGridView()) {
  title_font_.SetOnChange([this] { ApplyTitleFont(); });
  View()->SetHandlerRunner([this](const std::function<void()>& handler) {
    Application->HandleEvent([&] { RunWaitingForTheDatabase(handler); });
  });
}

void TDBGrid::RunWaitingForTheDatabase(const std::function<void()>& action) {
  TForm* form = nullptr;
  // The form that hosts the progress dialog is the nearest TForm up the owner chain, not just the
  // direct owner.
  for (TComponent* owner = Owner(); owner != nullptr && form == nullptr; owner = owner->Owner()) {
    form = dynamic_cast<TForm*>(owner);
  }
  auto* dataset =
      dynamic_cast<TCustomADODataSet*>(DataSource() ? DataSource()->DataSet() : nullptr);
  TADOConnection* connection = dataset != nullptr ? dataset->Connection() : nullptr;
  // Inside other long work (its events run while it waits), that work's progress is the one.
  if (form == nullptr || connection == nullptr || !connection->Connected() ||
      connection->ProgressHandler()) {
    action();
    return;
  }
  TWorkProgress wait(*form, *connection,
                     {.text = [] { return std::string("Waiting for the database to answer"); },
                      .position = nullptr,
                      .maximum = nullptr,
                      .stopped =
                          [] {
                            return std::string(
                                "Stopped: the database did not answer, and the change was not "
                                "made.");
                          },
                      .failed = nullptr});
  // The action runs under the progress; the stopped text is what the user is told after a stop.
  wait.RunStoppable(action);
}

void TDBGrid::SetDataSource(TDataSource* source) {
  if (View()) View()->model().SetDataSource(source);
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  if (View()) View()->SetOptions(options);
}

void TDBGrid::SetReadOnly(bool value) {
  if (View()) View()->SetReadOnly(value);
}

// Only what was set on TitleFont reaches the header; the header takes the rest from the grid's
// widget.
void TDBGrid::ApplyTitleFont() {
  if (View() == nullptr) return;
  QHeaderView* header = View()->horizontalHeader();
  header->setFont(title_font_.ToQFont());
}

void TDBGrid::ScaleFonts(int m, int d) {
  TWinControl::ScaleFonts(m, d);
  // An unset title font (height 0) stays unset and keeps following the grid. For example, height
  // -11 scaled by 144/96 gives -16.5, which rounds to -17.
  if (title_font_.Height() != 0) title_font_.SetHeight(MulDiv(title_font_.Height(), m, d));
}

namespace forms {

void RegisterDBGridsClasses(ClassRegistry& registry) {
  // Naming TWinControl as the parent class gives the grid the control properties registered there.
  auto grid = registry.Register<TDBGrid>("TDBGrid", "TWinControl");
  grid.Reference<TDataSource>("DataSource", &TDBGrid::SetDataSource)
      .Bool("ReadOnly", &TDBGrid::SetReadOnly)
      .Set("Options", &TDBGrid::SetOptions,
           {{"dgEditing", GridOptionBit(dgEditing)},
            {"dgAlwaysShowEditor", GridOptionBit(dgAlwaysShowEditor)},
            {"dgTitles", GridOptionBit(dgTitles)},
            {"dgIndicator", GridOptionBit(dgIndicator)},
            {"dgColumnResize", GridOptionBit(dgColumnResize)},
            {"dgColLines", GridOptionBit(dgColLines)},
            {"dgRowLines", GridOptionBit(dgRowLines)},
            {"dgTabs", GridOptionBit(dgTabs)},
            {"dgRowSelect", GridOptionBit(dgRowSelect)},
            {"dgAlwaysShowSelection", GridOptionBit(dgAlwaysShowSelection)},
            {"dgConfirmDelete", GridOptionBit(dgConfirmDelete)},
            {"dgCancelOnExit", GridOptionBit(dgCancelOnExit)},
            {"dgMultiSelect", GridOptionBit(dgMultiSelect)}});
  // Adds TitleFont.Name, .Height, .Charset, .Color and .Style, each applied to the grid's own
  // title font.
  RegisterFontProperties(grid, "TitleFont", [](TDBGrid& target) { return target.TitleFont(); });
}

}  // namespace forms
