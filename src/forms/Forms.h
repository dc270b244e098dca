#pragma once

#include <QPointer>
#include <any>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/Controls.h"

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// A window. Left/Top/Width/Height are its outer frame, ClientWidth x ClientHeight the size of
// its inside, which is the widget's size; the difference is the frame the layout was designed
// with. A form starts hidden.
//
// A form publishes its members to the stored layout before loading it: PublishComponent names
// a typed pointer member that the loader fills when it creates the component of that name,
// PublishHandler a member function that event properties (OnClick = Bt_OpenClick) are wired
// to. The form owns every component its layout creates; they are destroyed with it, before its
// window.
class TForm : public TWinControl {
 public:
  // `class_name` is the class the form's stored layout must name for its root object.
  explicit TForm(TComponent* owner, std::string class_name = "TForm");
  ~TForm() override;

  const std::string& ClassName() const { return class_name_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  // Setting the client size keeps the frame; while a layout loads, the frame is taken to be the
  // difference of the outer size and the client size it stores.
  int ClientWidth() const { return Width() - frame_width_; }
  void SetClientWidth(int value);
  int ClientHeight() const { return Height() - frame_height_; }
  void SetClientHeight(int value);
  void SetBounds(int left, int top, int width, int height) override;
  QRect ClientRect() const override { return QRect(0, 0, ClientWidth(), ClientHeight()); }
  // The screen density the positions and sizes are meant for, and the height of the font's
  // text at that density; LoadLayout scales from them to the screen. A layout that states no
  // PixelsPerInch (0) is not scaled.
  int PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(int value) { pixels_per_inch_ = value; }
  int TextHeight() const { return text_height_; }
  void SetTextHeight(int value) { text_height_ = value; }

  // Run through the application's event dispatcher when the window is asked to close, with
  // Action = caHide; caNone keeps it open, caMinimize minimises it, caFree hides it and destroys
  // the form once the current event is done. The main form closing ends the application's loop.
  const TCloseEvent& OnClose() const { return on_close_; }
  void SetOnClose(TCloseEvent handler) { on_close_ = std::move(handler); }

  void SetVisible(bool value) override;
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Asks the window to close, as its close button does.
  void Close();

  // Reads a stored layout into this form: properties of the form, and the components it creates
  // (owned by the form, parented as nested). Then scales to the screen (see TScreen), aligns,
  // sets the tab order and calls Loaded() on every created component in creation order; an
  // error of a Loaded() is shown by the application and loading goes on. Throws ELayoutError
  // for anything in the layout it does not know; what was created so far stays owned by the
  // form and goes with it.
  void LoadLayout(std::string_view layout_text);

  // `member` is set to the component named `name` when the layout creates it; the layout must
  // create it, as a T.
  template <class T>
  void PublishComponent(std::string name, T*& member) {
    published_[std::move(name)] = [&member](TComponent* component) {
      T* typed = dynamic_cast<T*>(component);
      if (typed != nullptr) member = typed;
      return typed != nullptr;
    };
  }
  // The member function `method` of `target` as the handler `name`; its event type is
  // std::function of the same signature (TNotifyEvent, TCloseEvent, ...).
  template <class F, class... Args>
  void PublishHandler(std::string name, F* target, void (F::*method)(Args...)) {
    handlers_[std::move(name)] = std::function<void(Args...)>(
        [target, method](Args... args) { (target->*method)(std::forward<Args>(args)...); });
  }
  // The same, on this form.
  template <class F, class... Args>
  void PublishHandler(std::string name, void (F::*method)(Args...)) {
    PublishHandler(std::move(name), static_cast<F*>(this), method);
  }

  // For the layout loader.
  const std::any* FindHandler(const std::string& name) const;
  enum class PublishResult { kNotPublished, kAssigned, kWrongType };
  PublishResult AssignPublished(const std::string& name, TComponent* component);
  std::vector<std::string> PublishedNames() const;

  // Rebuilds the keyboard focus chain from TabOrder: depth first, siblings by TabOrder (then
  // creation), only controls whose widget takes focus with Tab. The first of them has the focus
  // when the window is first shown.
  void UpdateTabOrder();

 protected:
  bool WidgetEvent(QEvent* event) override;
  void ScaleBounds(int m, int d) override;

 private:
  void ApplyBounds() override;
  void ScaleToScreen();

  std::string class_name_;
  std::string caption_;
  TColor color_ = clBtnFace;
  int frame_width_ = 0;
  int frame_height_ = 0;
  int pixels_per_inch_ = 0;
  int text_height_ = 0;
  TCloseEvent on_close_;
  bool loading_ = false;
  QPointer<QWidget> first_in_tab_order_;
  std::map<std::string, std::function<bool(TComponent*)>> published_;
  std::map<std::string, std::any> handlers_;
};

// The desktop.
class TScreen : public TComponent {
 public:
  TScreen() : TComponent(nullptr) {}
  // The logical density of the primary screen, unless SetPixelsPerInch overrides it.
  int PixelsPerInch() const;
  // Overrides the density (0 follows the screen again).
  void SetPixelsPerInch(int value) { pixels_per_inch_ = value; }

 private:
  int pixels_per_inch_ = 0;
};

extern TScreen* Screen;

namespace forms {
void RegisterFormsClasses(ClassRegistry& registry);
}  // namespace forms
