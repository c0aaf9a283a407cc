// Small parts the dialogs build their forms from.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace varnolis::ui {

// A push button with the object name that language files and tests address it by; it never
// takes Enter as a default button would (the dialogs decide what Enter does).
inline QPushButton* NamedButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

// A label with the object name that language files address it by (the caption of a form row,
// a unit beside a field).
inline QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace varnolis::ui
