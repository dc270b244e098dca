#pragma once

#include <string>

#include "forms/Controls.h"

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// A line of text. With AutoSize (the default) it takes the size of its text whenever the text or
// font changes, keeping Left/Top; without, it keeps its geometry and places the text in it by
// Alignment (across) and Layout (up and down). The text is shown as written (no markup).
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool value);

  // Fits the size to the text once the layout set everything (and scaled the font).
  void Loaded() override { AdjustSize(); }

 protected:
  void FontChanged() override { AdjustSize(); }

 private:
  void ApplyAlignment();
  void AdjustSize();

  std::string caption_;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool auto_size_ = true;
  bool word_wrap_ = false;
};

namespace forms {
void RegisterStdCtrlsClasses(ClassRegistry& registry);
}  // namespace forms
