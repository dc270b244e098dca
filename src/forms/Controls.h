#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/Component.h"
#include "forms/ClassRegistry.h"

class QEvent;
class TWinControl;

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A colour: 0x00BBGGRR for a plain colour, 0xFF0000nn for a colour of the desktop's palette.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnText = 0xFF000012;

// The Qt colour of `color`; palette colours come from the application's palette.
QColor ToQColor(TColor color);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// A set of TFontStyle: bit (1 << style).
using TFontStyles = unsigned;

// Character sets. Text is Unicode throughout, so the charset is kept but changes nothing.
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;
constexpr int SYMBOL_CHARSET = 2;
constexpr int RUSSIAN_CHARSET = 204;
constexpr int OEM_CHARSET = 255;

// Rounds n * m / d to the nearest integer, halves away from zero (64-bit intermediate).
int MulDiv(int n, int m, int d);

// A control's font. Only what was set is applied: a font nobody set leaves the widget with the
// font it inherits from its parent widget.
class TFont {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string value);
  // In pixels: negative = the height of the characters, positive = the cell height; both are
  // applied as the pixel size abs(height). 0 until set.
  int Height() const { return height_; }
  void SetHeight(int value);
  int Charset() const { return charset_; }
  void SetCharset(int value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles value);

  // Whether anything was set.
  bool Assigned() const { return assigned_ != 0; }
  // A Qt font with exactly what was set here; a widget takes the rest from its parent. The
  // family is Name(), followed, for the classic Windows fonts, by families of the same metrics
  // (SubstituteFamilies) that Qt takes in order when the named one is not installed; so text
  // keeps the width the layout was designed for rather than whatever the desktop's default is.
  QFont ToQFont() const;

  // The families that stand in for the font `name` (compared without regard to case) where it is
  // missing, best first: Arial, Liberation Sans and Arimo for the Windows UI fonts (MS Sans
  // Serif, Microsoft Sans Serif, MS Shell Dlg, Tahoma, Segoe UI, Arial), Liberation Serif and
  // Tinos for Times New Roman, Liberation Mono and Cousine for Courier New (and Courier). Empty for
  // any other name; never contains `name` itself.
  static std::vector<std::string> SubstituteFamilies(const std::string& name);

  bool ColorAssigned() const { return (assigned_ & kColor) != 0; }

  // Called after every change (the owning control applies the font to its widget).
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }

 private:
  enum : unsigned { kName = 1, kHeight = 2, kCharset = 4, kColor = 8, kStyle = 16 };
  void Changed(unsigned what);

  std::string name_;
  int height_ = 0;
  int charset_ = DEFAULT_CHARSET;
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
  unsigned assigned_ = 0;
  std::function<void()> on_change_;
};

// A visible element of a window, on a Qt widget it creates and owns. Left/Top are relative to
// the parent control's widget. The widget is deleted with the control, unless Qt deleted it
// first (with its parent widget); afterwards Widget() is nullptr and the properties still work.
class TControl : public TComponent {
 public:
  ~TControl() override;

  QWidget* Widget() const { return widget_.data(); }

  TWinControl* Parent() const { return parent_; }
  // Moves the widget into the parent's widget (nullptr: no parent, widget hidden).
  void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  int Top() const { return top_; }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  int Width() const { return width_; }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  int Height() const { return height_; }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
  // Places the control; an aligned control's parent aligns its children again at once.
  virtual void SetBounds(int left, int top, int width, int height);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int value) { tab_order_ = value; }
  bool Visible() const { return visible_; }
  // A control shows with its parent; one without a parent stays hidden.
  virtual void SetVisible(bool value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }

 protected:
  // Takes ownership of `widget`, a new widget without parent.
  TControl(TComponent* owner, QWidget* widget);

  // An event of the widget, before the widget handles it; true to stop it there.
  virtual bool WidgetEvent(QEvent* event);
  // After Font changed and was applied to the widget.
  virtual void FontChanged() {}
  // Scaling to another screen density (TForm::LoadLayout): fonts by one ratio, positions and
  // sizes by another. Containers pass both on to their children.
  virtual void ScaleFonts(int m, int d);
  virtual void ScaleBounds(int m, int d);
  // Applies the bounds to the widget, without aligning anything.
  virtual void ApplyBounds();
  void StoreBounds(int left, int top, int width, int height);

 private:
  friend class TWinControl;
  friend class WidgetBridge;
  void ApplyFont();

  QPointer<QWidget> widget_;
  class WidgetBridge* bridge_ = nullptr;
  TWinControl* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  TAlign align_ = alNone;
  int tab_order_ = -1;
  bool visible_ = true;
  bool enabled_ = true;
  TFont font_;
};

// A control that holds other controls. Whenever it is resized, it places its aligned children:
// alTop children stack from the top at their own height across the full client width, alBottom
// ones from the bottom, then alLeft / alRight at their own width in the height that is left, and
// alClient children take what remains. Unaligned children keep their Left/Top. Children of one
// alignment go in the order of their position (then of insertion).
//
// A control on any Qt widget fits (a QTableView for a grid): the container only places child
// widgets inside its own widget, in ClientRect().
class TWinControl : public TControl {
 public:
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_[index]; }

  // Places the aligned children now, and theirs. Does nothing while aligning is disabled here
  // or on any parent.
  void Realign();
  // Nested: aligning resumes (with a Realign) when every DisableAlign had its EnableAlign.
  void DisableAlign() { ++align_disabled_; }
  void EnableAlign();

  // The area the children align in, in this control's coordinates.
  virtual QRect ClientRect() const;

 protected:
  TWinControl(TComponent* owner, QWidget* widget);

  bool WidgetEvent(QEvent* event) override;
  void ScaleFonts(int m, int d) override;
  void ScaleBounds(int m, int d) override;
  void ScaleChildren(int m, int d);

 private:
  friend class TControl;
  bool AligningDisabled() const;
  void AlignControls();
  // Aligns here and in every container below, aligned or not.
  void RealignTree();

  std::vector<TControl*> controls_;
  int align_disabled_ = 0;
};

namespace forms {

// Registers TControl and TWinControl (abstract), whose properties every control inherits.
void RegisterControlsClasses(ClassRegistry& registry);

// A colour property's value: a colour name (clBtnFace, clRed, ...) or a number 0x00BBGGRR.
TColor ColorValue(const LayoutValue& value, const std::string& property);

// Registers the properties <prefix>.Name, .Height, .Charset, .Color, .Style of the font
// `font(target)`, e.g. RegisterFontProperties(grid, "TitleFont", [](TDBGrid& g) { return
// g.TitleFont(); }).
template <class T, class FontOf>
void RegisterFontProperties(ClassRegistration<T>& registration, const std::string& prefix,
                            FontOf font) {
  registration
      .String(prefix + ".Name",
              [font](T& target, std::string value) { font(target)->SetName(std::move(value)); })
      .Int(prefix + ".Height", [font](T& target, int value) { font(target)->SetHeight(value); })
      .template Enum<int>(prefix + ".Charset",
                          [font](T& target, int value) { font(target)->SetCharset(value); },
                          {{"ANSI_CHARSET", ANSI_CHARSET},
                           {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                           {"SYMBOL_CHARSET", SYMBOL_CHARSET},
                           {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
                           {"OEM_CHARSET", OEM_CHARSET}})
      .Custom(
          prefix + ".Color",
          [font, property = prefix + ".Color"](T& target, const LayoutValue& value, LoadContext&) {
            font(target)->SetColor(ColorValue(value, property));
          })
      .Set(prefix + ".Style", [font](T& target, unsigned value) { font(target)->SetStyle(value); },
           {{"fsBold", 1u << fsBold},
            {"fsItalic", 1u << fsItalic},
            {"fsUnderline", 1u << fsUnderline},
            {"fsStrikeOut", 1u << fsStrikeOut}});
}

}  // namespace forms
