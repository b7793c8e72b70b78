/*
 * Builds a dark QPalette from a table of roles and colours, then dims the text roles for disabled
 * widgets in a second pass. The palette is only returned; applying it is left to the caller.
 */
#pragma once

#include <QColor>
#include <QPalette>

namespace trawlix::testing {

// A dark theme as a desktop's dark mode sets one for Qt programs (with the Fusion style).
inline QPalette DarkPalette() {
  QPalette dark;
  const struct {
    QPalette::ColorRole role;
    QColor colour;
  } roles[] = {
      {QPalette::Window, QColor(45, 45, 48)},        {QPalette::WindowText, QColor(230, 230, 230)},
      {QPalette::Base, QColor(30, 30, 32)},          {QPalette::AlternateBase, QColor(50, 50, 54)},
      {QPalette::ToolTipBase, QColor(60, 60, 64)},   {QPalette::ToolTipText, QColor(230, 230, 230)},
      {QPalette::Text, QColor(230, 230, 230)},       {QPalette::Button, QColor(45, 45, 48)},
      {QPalette::ButtonText, QColor(230, 230, 230)}, {QPalette::Light, QColor(75, 75, 80)},
      {QPalette::Midlight, QColor(60, 60, 64)},      {QPalette::Mid, QColor(38, 38, 40)},
      {QPalette::Dark, QColor(25, 25, 27)},          {QPalette::Shadow, QColor(10, 10, 10)},
      {QPalette::Highlight, QColor(42, 110, 200)},   {QPalette::HighlightedText, QColor(Qt::white)},
      {QPalette::Link, QColor(120, 175, 255)},
  };
  for (const auto& [role, colour] : roles) dark.setColor(role, colour);
  // Has to follow the loop above: setColor without a group writes the Disabled group as well, and
  // would put the bright 230 text back over this grey 120.
  for (const QPalette::ColorRole role :
       {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
    dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
  }
  return dark;
}

}  // namespace trawlix::testing
