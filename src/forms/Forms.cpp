/*
 * Implements the form, a window whose stored bounds are its outer frame while its Qt widget is
 * sized to the inside, and the process-wide screen that reports the display's density. LoadLayout
 * parses layout text, builds the components, scales them to the screen's density, realigns them,
 * rebuilds the tab chain, then calls Loaded on each created component. Widget events feed back
 * into the stored bounds and the visible flag. A close event runs OnClose to decide between
 * keeping, minimising, hiding or deleting the form. The published maps let the loader fill typed
 * member pointers and find handlers by name.
 */
#include "forms/Forms.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "forms/Application.h"
#include "forms/LayoutReader.h"

namespace {
// Screen points at this single static instance for the whole run of the program.
TScreen screen_instance;
}  // namespace

TScreen* Screen = &screen_instance;

int TScreen::PixelsPerInch() const {
  // A density set through SetPixelsPerInch wins. Otherwise the primary screen's logical density is
  // used, rounded. The value is 96 when there is no GUI application object or no primary screen.
  if (pixels_per_inch_ > 0) return pixels_per_inch_;
  const QScreen* primary = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                               ? QGuiApplication::primaryScreen()
                               : nullptr;
  return primary != nullptr ? qRound(primary->logicalDotsPerInch()) : 96;
}

TForm::TForm(TComponent* owner, std::string class_name)
    : TWinControl(owner, new QWidget(nullptr, Qt::Window)), class_name_(std::move(class_name)) {
  // Only the base's flag is set; the new Qt::Window widget stays unshown until SetVisible(true).
  TControl::SetVisible(false);
  SetColor(clBtnFace);
}

TForm::~TForm() {
  // The components go first, newest first, while the window they sit in is still whole.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  Application->FormDestroyed(this);
}

void TForm::SetCaption(std::string value) {
  caption_ = std::move(value);
  if (QWidget* widget = Widget()) widget->setWindowTitle(QString::fromStdString(caption_));
}

void TForm::SetColor(TColor value) {
  color_ = value;
  if (QWidget* widget = Widget()) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ToQColor(value));
    widget->setPalette(palette);
    // Without auto fill, the palette's Window colour would not be painted behind the widget.
    widget->setAutoFillBackground(true);
  }
}

void TForm::SetBounds(int left, int top, int width, int height) {
  StoreBounds(left, top, width, height);
  // Order matters: the bounds are stored, then pushed to the widget, then the children are
  // realigned to the new client rectangle.
  ApplyBounds();
  Realign();
}

void TForm::SetClientWidth(int value) {
  // While loading, the frame is taken from the stored outer width: Width 400 with ClientWidth 384
  // gives a frame of 16. Afterwards the frame is kept, so setting 500 gives Width 516. A client
  // wider than the outer width gives a frame of 0, not a negative one.
  if (loading_) frame_width_ = std::max(0, Width() - value);
  SetBounds(Left(), Top(), value + frame_width_, Height());
}

void TForm::SetClientHeight(int value) {
  if (loading_) frame_height_ = std::max(0, Height() - value);
  SetBounds(Left(), Top(), Width(), value + frame_height_);
}

void TForm::ApplyBounds() {
  if (QWidget* widget = Widget()) {
    // A window's position is that of its frame; its size that of its inside.
    widget->move(Left(), Top());
    // A negative client size is clamped to 0 before it reaches the widget.
    widget->resize(std::max(ClientWidth(), 0), std::max(ClientHeight(), 0));
  }
}

void TForm::ScaleBounds(int m, int d) {
  const int client_width = MulDiv(ClientWidth(), m, d);
  const int client_height = MulDiv(ClientHeight(), m, d);
  const int width = MulDiv(Width(), m, d);
  const int height = MulDiv(Height(), m, d);
  // Outer and inner sizes are scaled separately, and the frame is rederived from the scaled pair
  // so that it stays non-negative.
  frame_width_ = std::max(0, width - client_width);
  frame_height_ = std::max(0, height - client_height);
  StoreBounds(MulDiv(Left(), m, d), MulDiv(Top(), m, d), client_width + frame_width_,
              client_height + frame_height_);
  ApplyBounds();
  ScaleChildren(m, d);
}

void TForm::SetVisible(bool value) {
  TControl::SetVisible(value);
  if (QWidget* widget = Widget()) widget->setVisible(value);
}

void TForm::Close() {
  if (QWidget* widget = Widget()) widget->close();
}

bool TForm::WidgetEvent(QEvent* event) {
  QWidget* widget = Widget();
  switch (event->type()) {
    case QEvent::Close: {
      TCloseAction action = caHide;
      // Action is captured by reference, so a handler's change to it decides what happens next.
      if (on_close_) Application->HandleEvent([this, &action] { on_close_(this, action); });
      if (action == caNone || action == caMinimize) {
        // Ignoring the close keeps the window open, and returning true stops any further handling.
        event->ignore();
        if (action == caMinimize) widget->showMinimized();
        return true;
      }
      if (action == caFree) {
        // Not now: the widget is inside its own close handling.
        QTimer::singleShot(0, widget, [this] { delete this; });
      }
      if (Application->MainForm() == this) Application->Terminate();
      return false;
    }
    case QEvent::Show:
      // On a show with nothing focused, the first tab-chain widget takes the focus; the QPointer
      // is null if that widget is gone.
      if (widget->focusWidget() == nullptr && first_in_tab_order_ != nullptr) {
        first_in_tab_order_->setFocus(Qt::TabFocusReason);
      }
      // The flag follows the widget's real state, including shows and hides that do not go through
      // SetVisible.
      TControl::SetVisible(widget->isVisible());
      break;
    case QEvent::Hide:
      TControl::SetVisible(widget->isVisible());
      break;
    case QEvent::Move:
      StoreBounds(widget->x(), widget->y(), Width(), Height());
      break;
    case QEvent::Resize:
      // The window was resized (by the user, or by us): the frame stays what it was.
      StoreBounds(Left(), Top(), widget->width() + frame_width_, widget->height() + frame_height_);
      break;
    default:
      break;
  }
  return TWinControl::WidgetEvent(event);
}

void TForm::LoadLayout(std::string_view layout_text) {
  std::vector<TComponent*> created;
  // Alignment stays off while properties arrive one by one, and loading_ makes the client-size
  // setters derive the frame.
  DisableAlign();
  loading_ = true;
  try {
    created = forms::LoadLayoutTree(*this, forms::ParseLayout(layout_text),
                                    forms::ClassRegistry::Global());
    ScaleToScreen();
  } catch (...) {
    // Both flags are restored before rethrowing, so the form is not left stuck in loading mode.
    loading_ = false;
    EnableAlign();
    throw;
  }
  loading_ = false;
  EnableAlign();
  UpdateTabOrder();
  for (TComponent* component : created) {
    Application->HandleEvent([component] { component->Loaded(); });
  }
}

void TForm::ScaleToScreen() {
  const int screen = Screen->PixelsPerInch();
  // The form is not scaled when the layout stated no density or when the density already matches.
  // A layout at 96 shown on a 144 screen scales its fonts by 144/96.
  if (pixels_per_inch_ <= 0 || screen == pixels_per_inch_) return;
  // Fonts follow the density; positions and sizes follow the text the scaled font really
  // makes, which is what keeps captions fitting their buttons.
  ScaleFonts(screen, pixels_per_inch_);
  // This is updated before the text-height check, so a second call does not scale the fonts again.
  pixels_per_inch_ = screen;
  QWidget* widget = Widget();
  if (widget == nullptr || text_height_ <= 0) return;
  const int text_height = QFontMetrics(widget->font()).height();
  // Bounds are scaled by the ratio of text heights: with 13 at design and 20 now, this calls
  // ScaleBounds(20, 13).
  if (text_height != text_height_) ScaleBounds(text_height, text_height_);
  text_height_ = text_height;
}

const std::any* TForm::FindHandler(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

TForm::PublishResult TForm::AssignPublished(const std::string& name, TComponent* component) {
  auto it = published_.find(name);
  if (it == published_.end()) return PublishResult::kNotPublished;
  // The stored function tries the cast; on kWrongType the member is left unchanged.
  return it->second(component) ? PublishResult::kAssigned : PublishResult::kWrongType;
}

std::vector<std::string> TForm::PublishedNames() const {
  std::vector<std::string> names;
  // Names come out in the map's sorted order.
  for (const auto& entry : published_) names.push_back(entry.first);
  return names;
}

namespace {

void CollectTabOrder(const TWinControl& container, std::vector<QWidget*>& chain) {
  std::vector<TControl*> children;
  for (int i = 0; i < container.ControlCount(); ++i) children.push_back(container.Controls(i));
  // Controls without a TabOrder follow the numbered ones, in creation order.
  auto key = [](const TControl* control) {
    // For example, TabOrders 2, -1, 0 sort as 0, 2, -1; the stable sort keeps creation order among
    // equal keys.
    return control->TabOrder() < 0 ? INT_MAX : control->TabOrder();
  };
  std::stable_sort(children.begin(), children.end(),
                   [&key](const TControl* a, const TControl* b) { return key(a) < key(b); });
  for (TControl* child : children) {
    QWidget* widget = child->Widget();
    // A child is added before its own children, and a container that does not take Tab focus still
    // contributes its children.
    if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0) chain.push_back(widget);
    if (auto* inner = dynamic_cast<TWinControl*>(child)) CollectTabOrder(*inner, chain);
  }
}

}  // namespace

void TForm::UpdateTabOrder() {
  std::vector<QWidget*> chain;
  CollectTabOrder(*this, chain);
  first_in_tab_order_ = chain.empty() ? nullptr : chain.front();
  // Each call links one consecutive pair, so the widgets are tabbed in chain order.
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

namespace forms {

void RegisterFormsClasses(ClassRegistry& registry) {
  // Registered as abstract under the name TForm, with TWinControl as its base; Color goes through
  // a custom reader that converts the layout value.
  auto form = registry.RegisterAbstract<TForm>("TForm", "TWinControl");
  form.String("Caption", &TForm::SetCaption)
      .Custom("Color", [](TForm& target, const LayoutValue& value,
                          LoadContext&) { target.SetColor(ColorValue(value, "Color")); })
      .Int("ClientWidth", &TForm::SetClientWidth)
      .Int("ClientHeight", &TForm::SetClientHeight)
      .Int("PixelsPerInch", &TForm::SetPixelsPerInch)
      .Int("TextHeight", &TForm::SetTextHeight)
      .Handler<TCloseEvent>("OnClose", &TForm::SetOnClose);
}

}  // namespace forms
