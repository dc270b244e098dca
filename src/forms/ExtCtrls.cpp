/*
 * Builds TPanel on a QFrame and keeps the frame's drawn bevel and the panel's client inset in step
 * with BevelOuter and BevelWidth. Each setter stores its value, restyles the frame, then realigns
 * the children, since the client rectangle depends on both values.
 */
#include "forms/ExtCtrls.h"

#include <QFrame>
#include <algorithm>

TPanel::TPanel(TComponent* owner) : TWinControl(owner, new QFrame) { ApplyBevel(); }

void TPanel::SetBevelOuter(TBevelCut value) {
  bevel_outer_ = value;
  ApplyBevel();
  Realign();
}

void TPanel::SetBevelWidth(int value) {
  bevel_width_ = value;
  ApplyBevel();
  Realign();
}

// A 100 by 40 panel with a 1-pixel raised bevel gives a client area of 98 by 38 at (1,1); a bevel
// wider than half a side clamps that side to 0.
QRect TPanel::ClientRect() const {
  const int inset = bevel_outer_ == bvNone ? 0 : bevel_width_;
  return QRect(inset, inset, std::max(Width() - 2 * inset, 0), std::max(Height() - 2 * inset, 0));
}

void TPanel::ApplyBevel() {
  auto* frame = static_cast<QFrame*>(Widget());
  if (frame == nullptr) return;
  switch (bevel_outer_) {
    case bvNone:
      frame->setFrameStyle(QFrame::NoFrame);
      break;
    case bvLowered:
      frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case bvRaised:
      frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
    case bvSpace:
      // Takes the room of a bevel without drawing one.
      frame->setFrameStyle(QFrame::NoFrame);
      break;
  }
  frame->setLineWidth(bevel_width_);
}

namespace forms {

// The registry links each property name to its setter, and the BevelOuter names to their enum
// values.
void RegisterExtCtrlsClasses(ClassRegistry& registry) {
  registry.Register<TPanel>("TPanel", "TWinControl")
      .Enum<TBevelCut>("BevelOuter", &TPanel::SetBevelOuter,
                       {{"bvNone", bvNone},
                        {"bvLowered", bvLowered},
                        {"bvRaised", bvRaised},
                        {"bvSpace", bvSpace}})
      .Int("BevelWidth", &TPanel::SetBevelWidth);
}

}  // namespace forms
