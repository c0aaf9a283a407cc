// main of the window tests: a QApplication on the X display (xcb), then the GoogleTest
// cases, which drive the windows through QTest's mouse and key events. Listing the cases
// (test discovery at build time) needs no display.
#include <gtest/gtest.h>
#include <QApplication>
#include <cstring>

// The desktop's libraries keep a few allocations until the process ends (D-Bus, fontconfig,
// the X connection); LeakSanitizer is told to leave them, so it still reports ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libxcb\n"
         "leak:libX11.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libQt6XcbQpa.so\n"
         "leak:libQt6DBus.so\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
