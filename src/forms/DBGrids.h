#pragma once

#include <functional>

#include "data/DataSource.h"
#include "forms/BookmarkList.h"
#include "forms/Controls.h"
#include "forms/GridView.h"

// The data-aware grid: shows the dataset of its data source, a column per field titled with the
// field's name, and (with the options that allow it) edits rows in place and lets the user
// select several rows. See forms::GridView for the gestures.
class TDBGrid : public TWinControl {
 public:
  static constexpr TDBGridOptions kDefaultOptions =
      GridOptionBit(dgEditing) | GridOptionBit(dgTitles) | GridOptionBit(dgIndicator) |
      GridOptionBit(dgColumnResize) | GridOptionBit(dgColLines) | GridOptionBit(dgRowLines) |
      GridOptionBit(dgTabs) | GridOptionBit(dgConfirmDelete) | GridOptionBit(dgCancelOnExit);

  explicit TDBGrid(TComponent* owner);

  // The grid's state lives in its widget. Should Qt have destroyed the widget first (with a
  // parent widget), the grid shows nothing: no data source, no options, an empty selection.
  TDataSource* DataSource() const { return View() ? View()->model().DataSource() : nullptr; }
  void SetDataSource(TDataSource* source);
  TDBGridOptions Options() const { return View() ? View()->options() : 0; }
  void SetOptions(TDBGridOptions options);
  // A read-only grid accepts no edits, whatever its options.
  bool ReadOnly() const { return View() ? View()->read_only() : true; }
  void SetReadOnly(bool value);
  // The title row's font, owned by the grid; a change shows at once.
  TFont* TitleFont() { return &title_font_; }

  // The selected rows, in the dataset's order; emptied whenever the dataset opens or closes.
  TBookmarkList* SelectedRows() { return View() ? &View()->selected_rows() : &no_selection_; }

  forms::GridView* View() const { return static_cast<forms::GridView*>(Widget()); }

 protected:
  void ScaleFonts(int m, int d) override;

 private:
  void ApplyTitleFont();
  // Runs a user action (a save, a delete, a move to another row) so that a wait for the
  // database is shown and stoppable as the window's long work is (TWorkProgress): after half a
  // second a dialog with Stop comes up, the window repaints, and other input is dropped. A stop
  // interrupts the statement, which then changes nothing, and the row stays as it was.
  void RunWaitingForTheDatabase(const std::function<void()>& action);

  TFont title_font_;
  TBookmarkList no_selection_;
};

namespace forms {
void RegisterDBGridsClasses(ClassRegistry& registry);
}  // namespace forms
