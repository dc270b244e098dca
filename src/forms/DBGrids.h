#pragma once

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

  TDataSource* DataSource() const { return View()->model().DataSource(); }
  void SetDataSource(TDataSource* source) { View()->model().SetDataSource(source); }
  TDBGridOptions Options() const { return View()->options(); }
  void SetOptions(TDBGridOptions options) { View()->SetOptions(options); }
  // A read-only grid accepts no edits, whatever its options.
  bool ReadOnly() const { return View()->read_only(); }
  void SetReadOnly(bool value) { View()->SetReadOnly(value); }
  TFont* TitleFont() { return &title_font_; }

  // The selected rows, in the dataset's order; emptied whenever the dataset opens or closes.
  TBookmarkList* SelectedRows() { return &View()->selected_rows(); }

  forms::GridView* View() const { return static_cast<forms::GridView*>(Widget()); }

 protected:
  void ScaleFonts(int m, int d) override;

 private:
  void ApplyTitleFont();

  TFont title_font_;
};

namespace forms {
void RegisterDBGridsClasses(ClassRegistry& registry);
}  // namespace forms
