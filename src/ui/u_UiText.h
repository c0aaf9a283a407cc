// Text crossing between the core and the windows. The core keeps Windows-1250 bytes; Qt
// shows Unicode. Every window converts through these two functions and nowhere else.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace varnolis::ui {

// Windows-1250 bytes of the core as text for a widget.
QString FromCodePage(std::string_view cp1250);

// A widget's text as the core's Windows-1250 bytes; letters the code page lacks become '?'.
std::string ToCodePage(const QString& text);

}  // namespace varnolis::ui
