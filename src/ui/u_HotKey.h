// The global search hot key. On X11 the key combination is grabbed on the root window, so it
// reaches the program whichever window has the focus; a combination another program holds is
// refused quietly. Wayland lets no program grab keys: there the hot key is skipped, and the
// desktop's own shortcut settings can start `varnolis -SW` instead.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include "platform/ProgramOptions.h"

namespace varnolis::ui {

class TSearchHotKey : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  // The program's one hot key (needs the QApplication).
  static TSearchHotKey& Instance();

  // Releases the previous combination and grabs `key`. False when the display is no X11
  // server, the key has no key code there, or another program holds the combination.
  bool Register(const platform::THotKey& key);
  // Registers the combination of the SHORT_KEY_1 and SHORT_KEY_2 settings.
  bool RegisterFromSettings();
  void Unregister();
  bool Registered() const { return keycode_ != 0; }

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 signals:
  // The combination was pressed.
  void Activated();

 private:
  TSearchHotKey() = default;

  unsigned keycode_ = 0;    // the grabbed key code, 0 when none
  unsigned modifiers_ = 0;  // its modifier mask
  bool filter_installed_ = false;
};

}  // namespace varnolis::ui
