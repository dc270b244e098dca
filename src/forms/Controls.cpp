/*
 * Builds a control tree on Qt widgets. Each TControl drives one QWidget, copying its bounds,
 * visibility, enabled state and font onto it, and a WidgetBridge event filter passes the widget's
 * events back to the control. TWinControl lists its child controls in controls_ and lays out
 * aligned children by carving its client rectangle edge by edge. That layout reruns when a child's
 * bounds, alignment or visibility change, or when the widget is resized. TFont records which
 * attributes were set, so only those override what the widget inherits.
 */
#include "forms/Controls.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QStringList>
#include <algorithm>
#include <cmath>

// Hands the events of a control's widget to the control. It is a child of the widget, so it
// goes with it; the control detaches it before it lets the widget go.
class WidgetBridge : public QObject {
 public:
  // Parenting the bridge to the widget makes Qt delete it with the widget. Installing it as a
  // filter routes the widget's events through eventFilter first.
  WidgetBridge(QWidget* widget, TControl* control) : QObject(widget), control_(control) {
    widget->installEventFilter(this);
  }
  // After Detach every event passes through untouched, so nothing reaches a control that is being
  // destroyed.
  void Detach() { control_ = nullptr; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the widget handle the event as usual. Events of any other object are
    // ignored.
    if (control_ == nullptr || watched != parent()) return false;
    return control_->WidgetEvent(event);
  }

 private:
  TControl* control_;
};

// Rounds n*m/d to the nearest int, computing in double so the product cannot overflow int. For
// example, MulDiv(13, 96, 72) = 17.33, which gives 17. Halves round away from zero, so MulDiv(-3,
// 1, 2) gives -2. A zero divisor returns -1.
int MulDiv(int n, int m, int d) {
  if (d == 0) return -1;
  return static_cast<int>(std::llround(static_cast<double>(n) * m / d));
}

QColor ToQColor(TColor color) {
  // A top byte of all ones names a palette role instead of an RGB value. Any such value not listed
  // falls back to the window colour.
  if ((color & 0xFF000000u) == 0xFF000000u) {
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
      case clWindow:
        return palette.color(QPalette::Base);
      case clWindowText:
        return palette.color(QPalette::WindowText);
      case clHighlight:
        return palette.color(QPalette::Highlight);
      case clHighlightText:
        return palette.color(QPalette::HighlightedText);
      case clBtnFace:
        return palette.color(QPalette::Button);
      case clBtnText:
        return palette.color(QPalette::ButtonText);
      default:
        return palette.color(QPalette::Window);
    }
  }
  // Otherwise the low three bytes are red, green and blue, starting from the least significant, so
  // 0x0000FF is red and 0xFF0000 is blue.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// ---- TFont

void TFont::SetName(std::string value) {
  name_ = std::move(value);
  Changed(kName);
}

void TFont::SetHeight(int value) {
  height_ = value;
  Changed(kHeight);
}

void TFont::SetCharset(int value) {
  charset_ = value;
  Changed(kCharset);
}

void TFont::SetColor(TColor value) {
  color_ = value;
  Changed(kColor);
}

void TFont::SetStyle(TFontStyles value) {
  style_ = value;
  Changed(kStyle);
}

// Each setter records its bit before notifying, so ToQFont applies only attributes set at least
// once. The callback fires on every set, even when the value is unchanged.
void TFont::Changed(unsigned what) {
  assigned_ |= what;
  if (on_change_) on_change_();
}

// Gives the fallback families for a known name, matched case-insensitively, leaving out the name
// itself. "tahoma" gives Arial, Liberation Sans and Arimo, while "Arial" gives Liberation Sans and
// Arimo. An unknown name gives an empty list.
std::vector<std::string> TFont::SubstituteFamilies(const std::string& name) {
  struct Substitution {
    std::vector<const char*> names;
    std::vector<const char*> families;
  };
  // Liberation and the Croscore fonts are drawn to the metrics of Arial, Times New Roman and
  // Courier New; the old dialog fonts are close enough to Arial that captions sized for them
  // fit, where a wider sans such as DejaVu Sans would clip them.
  static const std::vector<Substitution> kSubstitutions = {
      {{"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma",
        "Segoe UI", "Arial"},
       {"Arial", "Liberation Sans", "Arimo"}},
      {{"Times New Roman"}, {"Times New Roman", "Liberation Serif", "Tinos"}},
      {{"Courier New", "Courier"}, {"Courier New", "Liberation Mono", "Cousine"}},
  };
  const QString wanted = QString::fromStdString(name);
  for (const Substitution& substitution : kSubstitutions) {
    for (const char* known : substitution.names) {
      if (wanted.compare(QLatin1String(known), Qt::CaseInsensitive) != 0) continue;
      std::vector<std::string> families;
      for (const char* family : substitution.families) {
        // ToQFont already puts the requested name first, so it is not repeated here.
        if (wanted.compare(QLatin1String(family), Qt::CaseInsensitive) != 0) {
          families.emplace_back(family);
        }
      }
      return families;
    }
  }
  return {};
}

QFont TFont::ToQFont() const {
  // A default QFont resolves nothing, so the widget inherits whatever is not set here.
  QFont font;
  if (assigned_ & kName) {
    // Qt tries the families in order and falls back to the desktop's choice only after the last.
    QStringList families = {QString::fromStdString(name_)};
    for (const std::string& family : SubstituteFamilies(name_)) {
      families.append(QString::fromStdString(family));
    }
    font.setFamilies(families);
  }
  // The sign is dropped, so -13 and 13 both give 13 pixels. A height of 0 keeps the inherited
  // size.
  if ((assigned_ & kHeight) && height_ != 0) font.setPixelSize(std::abs(height_));
  if (assigned_ & kStyle) {
    // style_ holds one bit per style, at bit positions fsBold, fsItalic and so on.
    font.setBold((style_ & (1u << fsBold)) != 0);
    font.setItalic((style_ & (1u << fsItalic)) != 0);
    font.setUnderline((style_ & (1u << fsUnderline)) != 0);
    font.setStrikeOut((style_ & (1u << fsStrikeOut)) != 0);
  }
  return font;
}

// ---- TControl

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), widget_(widget), bridge_(new WidgetBridge(widget, this)) {
  // Any change to the font, such as Font().SetHeight, reapplies the whole font to the widget at
  // once.
  font_.SetOnChange([this] {
    ApplyFont();
    FontChanged();
  });
}

TControl::~TControl() {
  // Leaving the parent's list first keeps the parent from aligning or visiting a deleted control.
  // Realigning gives an aligned control's space back to its siblings.
  if (parent_ != nullptr) {
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    if (align_ != alNone) parent_->Realign();
  }
  // When the widget still exists, the bridge is detached before the widget is deleted, so events
  // raised during deletion do not reach this half-destroyed control.
  if (QWidget* widget = widget_.data()) {
    bridge_->Detach();
    delete widget;
  }
}

void TControl::SetParent(TWinControl* parent) {
  // Setting the current parent again does nothing, which also keeps a control from being listed
  // twice in controls_.
  if (parent == parent_) return;
  if (parent_ != nullptr) {
    auto& siblings = parent_->controls_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // The old parent lays out its remaining children without this one.
    if (align_ != alNone) parent_->Realign();
  }
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
  if (QWidget* widget = widget_.data()) {
    QWidget* parent_widget = parent_ != nullptr ? parent_->Widget() : nullptr;
    widget->setParent(parent_widget);
    // The stored bounds are now relative to the new parent's widget.
    ApplyBounds();
    // A widget leaving its parent would become a window of its own: it stays hidden.
    widget->setVisible(parent_widget != nullptr && visible_);
  }
  // Realigning after joining gives the control its share of the new parent's client area.
  if (parent_ != nullptr && align_ != alNone) parent_->Realign();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // For an aligned control the realign below overwrites the aligned dimensions; an alTop control
  // keeps its stored height, but the new top still decides its order among the alTop siblings.
  StoreBounds(left, top, width, height);
  ApplyBounds();
  if (parent_ != nullptr && align_ != alNone) parent_->Realign();
}

// Only records the bounds, without touching the widget or alignment, so layout and scaling can set
// values before applying them.
void TControl::StoreBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void TControl::ApplyBounds() {
  if (QWidget* widget = widget_.data()) {
    // Negative sizes are clamped to zero for the widget but kept as stored.
    widget->setGeometry(left_, top_, std::max(width_, 0), std::max(height_, 0));
  }
}

void TControl::SetAlign(TAlign value) {
  align_ = value;
  // Realigns even for alNone, so space the control held is given back to its siblings.
  if (parent_ != nullptr) parent_->Realign();
}

void TControl::SetVisible(bool value) {
  visible_ = value;
  // Without a parent the widget stays hidden; SetParent applies visible_ once the control has a
  // parent.
  if (QWidget* widget = widget_.data(); widget != nullptr && parent_ != nullptr) {
    widget->setVisible(value);
  }
  // AlignControls skips hidden controls, so hiding an aligned control frees its space.
  if (parent_ != nullptr && align_ != alNone) parent_->Realign();
}

void TControl::SetEnabled(bool value) {
  enabled_ = value;
  if (QWidget* widget = widget_.data()) widget->setEnabled(value);
}

// By default no event is consumed.
bool TControl::WidgetEvent(QEvent* /*event*/) { return false; }

void TControl::ApplyFont() {
  QWidget* widget = widget_.data();
  if (widget == nullptr) return;
  widget->setFont(font_.ToQFont());
  // Only an assigned colour overrides the palette, and it is copied into the WindowText,
  // ButtonText and Text roles.
  if (font_.ColorAssigned()) {
    QPalette palette = widget->palette();
    const QColor color = ToQColor(font_.Color());
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
  }
}

void TControl::ScaleFonts(int m, int d) {
  // A zero height means the inherited size and is left alone. Otherwise SetHeight fires the font
  // callback, which reapplies the font. A height of -11 scaled by 96/72 gives -14.67, which
  // becomes -15.
  if (font_.Height() != 0) font_.SetHeight(MulDiv(font_.Height(), m, d));
}

void TControl::ScaleBounds(int m, int d) {
  // Each value rounds on its own, so edges can drift by a pixel. Halving left 1 and width 1 gives
  // 1 and 1, putting the right edge at 2 instead of 1.
  StoreBounds(MulDiv(left_, m, d), MulDiv(top_, m, d), MulDiv(width_, m, d), MulDiv(height_, m, d));
  ApplyBounds();
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

TWinControl::~TWinControl() {
  // The children's widgets go with this widget; the children themselves belong to their owner
  // and only lose their parent.
  if (widget_ != nullptr) bridge_->Detach();
  for (TControl* control : controls_) control->parent_ = nullptr;
  // With the list empty, the base destructor and each child's own destructor find nothing left to
  // walk or remove.
  controls_.clear();
}

void TWinControl::EnableAlign() {
  // Calls nest, so only the call that brings the counter back to zero realigns. It then realigns
  // the whole subtree, because aligns were skipped while disabled. Calls made at zero are ignored.
  if (align_disabled_ > 0 && --align_disabled_ == 0) RealignTree();
}

void TWinControl::RealignTree() {
  // Disabling on any ancestor blocks this whole subtree.
  if (AligningDisabled()) return;
  AlignControls();
  for (TControl* control : controls_) {
    // AlignControls already realigns the containers it places. This walk also reaches containers
    // with alNone, which it does not place.
    if (auto* container = dynamic_cast<TWinControl*>(control)) container->RealignTree();
  }
}

bool TWinControl::AligningDisabled() const {
  // Walks up to the root, so the cost grows with the depth of the tree.
  for (const TWinControl* control = this; control != nullptr; control = control->Parent()) {
    if (control->align_disabled_ > 0) return true;
  }
  return false;
}

QRect TWinControl::ClientRect() const { return QRect(0, 0, Width(), Height()); }

void TWinControl::Realign() {
  if (AligningDisabled()) return;
  AlignControls();
}

// Children with the same alignment are stacked in turn: all alTop first, then alBottom, alLeft and
// alRight, and alClient children get what remains. In a 200x100 parent, a 20-high alTop and a
// 30-wide alLeft put the alLeft at (0,20,30,80) and an alClient at (30,20,170,80).
void TWinControl::AlignControls() {
  const QRect client = ClientRect();
  int left = client.left();
  int top = client.top();
  int right = client.left() + client.width();
  int bottom = client.top() + client.height();

  auto place = [](TControl* control, int l, int t, int w, int h) {
    control->StoreBounds(l, t, std::max(w, 0), std::max(h, 0));
    control->ApplyBounds();
    // A placed container at once lays out its own children for its new size.
    if (auto* container = dynamic_cast<TWinControl*>(control)) container->Realign();
  };

  for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
    std::vector<TControl*> group;
    for (TControl* control : controls_) {
      // Hidden controls take no space.
      if (control->align_ == align && control->visible_) group.push_back(control);
    }
    // The stored position decides the order within one alignment: the topmost alTop first, the
    // lowest alBottom first, and so on.
    auto key = [align](const TControl* c) {
      switch (align) {
        case alTop:
          return c->top_;
        case alBottom:
          // Negated so that the ascending sort puts the lowest bottom edge first.
          return -(c->top_ + c->height_);
        case alLeft:
          return c->left_;
        case alRight:
          return -(c->left_ + c->width_);
        default:
          return 0;
      }
    };
    // stable_sort keeps controls_ order for equal keys. All alClient controls have key 0, and each
    // fills the same remaining rectangle.
    std::stable_sort(group.begin(), group.end(),
                     [&key](const TControl* a, const TControl* b) { return key(a) < key(b); });
    for (TControl* control : group) {
      switch (align) {
        case alTop:
          place(control, left, top, right - left, control->height_);
          top += control->height_;
          break;
        case alBottom:
          place(control, left, bottom - control->height_, right - left, control->height_);
          bottom -= control->height_;
          break;
        case alLeft:
          place(control, left, top, control->width_, bottom - top);
          left += control->width_;
          break;
        case alRight:
          place(control, right - control->width_, top, control->width_, bottom - top);
          right -= control->width_;
          break;
        default:
          place(control, left, top, right - left, bottom - top);
          break;
      }
    }
  }
}

bool TWinControl::WidgetEvent(QEvent* event) {
  // Any resize of the widget, whatever its cause, lays the children out again.
  if (event->type() == QEvent::Resize) Realign();
  return TControl::WidgetEvent(event);
}

void TWinControl::ScaleFonts(int m, int d) {
  TControl::ScaleFonts(m, d);
  // Fonts are scaled over every descendant, depth first.
  for (TControl* control : controls_) control->ScaleFonts(m, d);
}

void TWinControl::ScaleBounds(int m, int d) {
  TControl::ScaleBounds(m, d);
  ScaleChildren(m, d);
}

void TWinControl::ScaleChildren(int m, int d) {
  // Children's positions are relative to this control, so scaling them after it matches scaling
  // absolute positions, up to rounding.
  for (TControl* control : controls_) control->ScaleBounds(m, d);
}

// ---- registration

namespace forms {

// Takes a colour name from the table, matched in exact case, or a number from -0x80000000 to
// 0xFFFFFFFF, so a colour may be written signed or unsigned.
TColor ColorValue(const LayoutValue& value, const std::string& property) {
  static const std::vector<std::pair<std::string, TColor>> kNames = {
      {"clBlack", clBlack},         {"clMaroon", clMaroon},
      {"clGreen", clGreen},         {"clOlive", clOlive},
      {"clNavy", clNavy},           {"clPurple", clPurple},
      {"clTeal", clTeal},           {"clGray", clGray},
      {"clSilver", clSilver},       {"clRed", clRed},
      {"clLime", clLime},           {"clYellow", clYellow},
      {"clBlue", clBlue},           {"clFuchsia", clFuchsia},
      {"clAqua", clAqua},           {"clWhite", clWhite},
      {"clWindow", clWindow},       {"clWindowText", clWindowText},
      {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
      {"clBtnFace", clBtnFace},     {"clBtnText", clBtnText},
  };
  if (value.kind == LayoutValue::Kind::Integer) {
    if (value.integer < -0x80000000LL || value.integer > 0xFFFFFFFFLL) {
      LayoutFail(value.line, property + " = " + std::to_string(value.integer) + " is not a colour");
    }
    return static_cast<TColor>(value.integer);
  }
  if (value.kind == LayoutValue::Kind::Identifier) {
    for (const auto& [name, color] : kNames) {
      if (name == value.text) return color;
    }
    // An identifier that is not in the table fails here, with the property named in the message.
    LayoutFail(value.line, value.text + " is not a colour name, for " + property);
  }
  LayoutFail(value.line,
             property + " takes a colour name or a number, not " + DescribeKind(value.kind));
}

void RegisterControlsClasses(ClassRegistry& registry) {
  // Abstract, so layouts use TControl only as a base. Its properties reach every class registered
  // on top of it.
  auto control = registry.RegisterAbstract<TControl>("TControl");
  control.Int("Left", &TControl::SetLeft)
      .Int("Top", &TControl::SetTop)
      .Int("Width", &TControl::SetWidth)
      .Int("Height", &TControl::SetHeight)
      .Enum<TAlign>("Align", &TControl::SetAlign,
                    {{"alNone", alNone},
                     {"alTop", alTop},
                     {"alBottom", alBottom},
                     {"alLeft", alLeft},
                     {"alRight", alRight},
                     {"alClient", alClient}})
      .Int("TabOrder", &TControl::SetTabOrder)
      .Bool("Visible", &TControl::SetVisible)
      .Bool("Enabled", &TControl::SetEnabled);
  RegisterFontProperties(control, "Font", [](TControl& target) { return target.Font(); });
  // Registered after TControl, because Add requires the base to exist already.
  registry.RegisterAbstract<TWinControl>("TWinControl", "TControl");
}

}  // namespace forms
