/*
 * TLabel drives a QLabel it creates in its constructor: each setter stores its value in a field,
 * then passes it to the widget, and every setter that can change the text's size ends in
 * AdjustSize. AdjustSize does nothing while AutoSize is off; otherwise it gives the control the
 * QLabel's size hint. RegisterStdCtrlsClasses makes the properties settable by name, with the
 * enums' names mapped to their values.
 */
#include "forms/StdCtrls.h"

#include <QLabel>

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
  static_cast<QLabel*>(Widget())->setTextFormat(Qt::PlainText);
  // Puts the default left and top alignment on the new QLabel, since no setter has run yet.
  ApplyAlignment();
}

void TLabel::SetCaption(std::string value) {
  caption_ = std::move(value);
  if (auto* label = static_cast<QLabel*>(Widget()))
    label->setText(QString::fromStdString(caption_));
  AdjustSize();
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  ApplyAlignment();
}

void TLabel::SetAutoSize(bool value) {
  auto_size_ = value;
  AdjustSize();
}

void TLabel::SetWordWrap(bool value) {
  word_wrap_ = value;
  // Wrapping changes the size hint, so the size is refitted afterwards.
  if (auto* label = static_cast<QLabel*>(Widget())) label->setWordWrap(value);
  AdjustSize();
}

void TLabel::ApplyAlignment() {
  auto* label = static_cast<QLabel*>(Widget());
  if (label == nullptr) return;
  // Starts empty; the two switches add one horizontal and one vertical flag, e.g. taCenter with
  // tlBottom gives AlignHCenter | AlignBottom.
  Qt::Alignment flags;
  switch (alignment_) {
    case taLeftJustify:
      flags = Qt::AlignLeft;
      break;
    case taRightJustify:
      flags = Qt::AlignRight;
      break;
    case taCenter:
      flags = Qt::AlignHCenter;
      break;
  }
  switch (layout_) {
    case tlTop:
      flags |= Qt::AlignTop;
      break;
    case tlCenter:
      flags |= Qt::AlignVCenter;
      break;
    case tlBottom:
      flags |= Qt::AlignBottom;
      break;
  }
  label->setAlignment(flags);
}

void TLabel::AdjustSize() {
  auto* label = static_cast<QLabel*>(Widget());
  if (!auto_size_ || label == nullptr) return;
  const QSize size = label->sizeHint();
  // SetBounds runs only when the size really differs, and it keeps Left and Top.
  if (size.width() != Width() || size.height() != Height()) {
    SetBounds(Left(), Top(), size.width(), size.height());
  }
}

namespace forms {

void RegisterStdCtrlsClasses(ClassRegistry& registry) {
  registry.Register<TLabel>("TLabel", "TControl")
      .String("Caption", &TLabel::SetCaption)
      .Enum<TAlignment>("Alignment", &TLabel::SetAlignment,
                        {{"taLeftJustify", taLeftJustify},
                         {"taRightJustify", taRightJustify},
                         {"taCenter", taCenter}})
      .Enum<TTextLayout>("Layout", &TLabel::SetLayout,
                         {{"tlTop", tlTop}, {"tlCenter", tlCenter}, {"tlBottom", tlBottom}})
      .Bool("AutoSize", &TLabel::SetAutoSize)
      .Bool("WordWrap", &TLabel::SetWordWrap);
}

}  // namespace forms
