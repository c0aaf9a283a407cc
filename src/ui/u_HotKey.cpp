/*
 * Grabs one global key combination on the X11 root window and turns its presses into a signal.
 * Register translates the stored virtual key code to an X key symbol and key code, grabs it once
 * for each lock-key variant, and remembers the key code and modifier mask. nativeEventFilter
 * matches incoming key presses against that pair, and Unregister releases every variant. Off X11
 * nothing is grabbed and Register returns false.
 */
#include "ui/u_HotKey.h"

#include <QGuiApplication>

#include "platform/Settings.h"

// Xlib's macros (None, Status, Bool) clash with Qt's names: it comes after every Qt header.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace varnolis::ui {

namespace {

// The X key symbol of a virtual key code of the hot key list; 0 for none.
unsigned long KeySymOf(int virtual_key) {
  // Digits and capital letters map onto their X symbols, letters onto lower-case ones, e.g. 'C'
  // (67) gives XK_a + 2, XK_c. 96..105 are the keypad digits, 106..111 the keypad operators in
  // kPad's order, and 112..123 F1..F12.
  if (virtual_key >= '0' && virtual_key <= '9') return XK_0 + (virtual_key - '0');
  if (virtual_key >= 'A' && virtual_key <= 'Z') return XK_a + (virtual_key - 'A');
  if (virtual_key >= 96 && virtual_key <= 105) return XK_KP_0 + (virtual_key - 96);
  static const unsigned long kPad[] = {XK_KP_Multiply, XK_KP_Add,     XK_KP_Separator,
                                       XK_KP_Subtract, XK_KP_Decimal, XK_KP_Divide};
  if (virtual_key >= 106 && virtual_key <= 111) return kPad[virtual_key - 106];
  if (virtual_key >= 112 && virtual_key <= 123) return XK_F1 + (virtual_key - 112);
  return 0;
}

// Caps Lock and Num Lock do not change the combination: it is grabbed with each of them.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

struct X11 {
  Display* display = nullptr;
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
};

bool OnX11(X11& x) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return false;
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (native == nullptr) return false;
  x.display = native->display();
  x.connection = native->connection();
  if (x.display == nullptr || x.connection == nullptr) return false;
  x.root = static_cast<xcb_window_t>(DefaultRootWindow(x.display));
  return true;
}

}  // namespace

TSearchHotKey& TSearchHotKey::Instance() {
  static TSearchHotKey* instance = new TSearchHotKey;
  return *instance;
}

bool TSearchHotKey::Register(const platform::THotKey& key) {
  Unregister();
  X11 x;
  if (!OnX11(x)) return false;
  const unsigned long sym = KeySymOf(key.VirtualKey);
  // A symbol the keyboard map lacks gives key code 0 and fails the same way as an unknown virtual
  // key.
  const unsigned keycode = sym == 0 ? 0 : XKeysymToKeycode(x.display, sym);
  if (keycode == 0) return false;
  uint16_t modifiers = 0;
  if (key.Meta) modifiers |= XCB_MOD_MASK_4;
  if (key.Alt) modifiers |= XCB_MOD_MASK_1;
  if (key.Control) modifiers |= XCB_MOD_MASK_CONTROL;
  if (key.Shift) modifiers |= XCB_MOD_MASK_SHIFT;
  bool refused = false;
  for (uint16_t lock : kLockVariants) {
    // Checked requests let xcb_request_check wait for each grab's outcome; an error on any variant
    // marks the whole registration as refused.
    xcb_void_cookie_t cookie = xcb_grab_key_checked(x.connection, 1, x.root, modifiers | lock,
                                                    static_cast<xcb_keycode_t>(keycode),
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookie)) {
      refused = true;
      free(error);
    }
  }
  // Stored before the refusal check, so that Unregister releases the variants that did succeed.
  keycode_ = keycode;
  modifiers_ = modifiers;
  if (refused) {
    // Another program holds the combination: nothing of it stays grabbed.
    Unregister();
    return false;
  }
  // The filter is installed once and stays in place; while keycode_ is 0 it lets every event pass.
  if (!filter_installed_) {
    qGuiApp->installNativeEventFilter(this);
    filter_installed_ = true;
  }
  return true;
}

bool TSearchHotKey::RegisterFromSettings() {
  platform::TProgramOptions options;
  platform::LoadProgramOptions(options);
  const auto& modifiers = platform::HotKeyModifierTexts();
  const auto& keys = platform::HotKeyKeyTexts();
  return Register(platform::HotKeyOf(modifiers[static_cast<size_t>(options.HotKeyModifier)],
                                     keys[static_cast<size_t>(options.HotKeyKey)]));
}

void TSearchHotKey::Unregister() {
  if (keycode_ == 0) return;
  X11 x;
  if (OnX11(x)) {
    for (uint16_t lock : kLockVariants)
      xcb_ungrab_key(x.connection, static_cast<xcb_keycode_t>(keycode_), x.root,
                     static_cast<uint16_t>(modifiers_ | lock));
    xcb_flush(x.connection);
  }
  keycode_ = 0;
  modifiers_ = 0;
}

bool TSearchHotKey::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
  if (keycode_ == 0 || event_type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit of response_type only marks events sent by another client, so it is masked out
  // before the type is compared.
  if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
  const auto* press = static_cast<const xcb_key_press_event_t*>(message);
  const uint16_t relevant =
      XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
  if (press->detail != keycode_ || (press->state & relevant) != modifiers_) return false;
  // Returning true consumes the press, so Qt does not deliver it further.
  emit Activated();
  return true;
}

}  // namespace varnolis::ui
