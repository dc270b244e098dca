#pragma once

#include "forms/Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A plain container with a bevel round its edge (raised, 1 pixel, unless set otherwise). Its
// children align inside the bevel: the client area is inset by BevelWidth on every side while
// BevelOuter is not bvNone.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);

  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut value);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int value);

  QRect ClientRect() const override;

 private:
  void ApplyBevel();

  TBevelCut bevel_outer_ = bvRaised;
  int bevel_width_ = 1;
};

namespace forms {
void RegisterExtCtrlsClasses(ClassRegistry& registry);
}  // namespace forms
