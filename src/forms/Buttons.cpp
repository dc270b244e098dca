/*
 * Connects a Qt push button to TBitBtn: the button's clicked signal calls Click, SetCaption copies
 * the caption onto the button, and Click runs OnClick through the application's dispatcher. The
 * registration makes Caption and OnClick available to stored layouts.
 */
#include "forms/Buttons.h"

#include <QPushButton>

#include "forms/Application.h"

TBitBtn::TBitBtn(TComponent* owner) : TWinControl(owner, new QPushButton) {
  QObject::connect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, [this] { Click(); });
}

void TBitBtn::SetCaption(std::string value) {
  caption_ = std::move(value);
  if (auto* button = static_cast<QPushButton*>(Widget())) {
    button->setText(QString::fromStdString(caption_));
  }
}

void TBitBtn::Click() {
  if (!on_click_) return;
  // The handler may destroy this button; the copy keeps the handler alive while it runs.
  const TNotifyEvent handler = on_click_;
  Application->HandleEvent([this, &handler] { handler(this); });
}

namespace forms {

void RegisterButtonsClasses(ClassRegistry& registry) {
  // TWinControl must already be registered, or Add throws std::logic_error.
  registry.Register<TBitBtn>("TBitBtn", "TWinControl")
      .String("Caption", &TBitBtn::SetCaption)
      .Handler<TNotifyEvent>("OnClick", &TBitBtn::SetOnClick);
}

}  // namespace forms
