#pragma once

#include <string>

#include "forms/Controls.h"

// A push button with a caption ('&' marks the mnemonic) and no glyph. A click runs OnClick
// through the application's event dispatcher.
class TBitBtn : public TWinControl {
 public:
  explicit TBitBtn(TComponent* owner);

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value);
  const TNotifyEvent& OnClick() const { return on_click_; }
  void SetOnClick(TNotifyEvent handler) { on_click_ = std::move(handler); }

  // What a click does: runs OnClick (through the dispatcher).
  void Click();

 private:
  std::string caption_;
  TNotifyEvent on_click_;
};

namespace forms {
void RegisterButtonsClasses(ClassRegistry& registry);
}  // namespace forms
