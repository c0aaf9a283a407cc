// The screenshot registry: each window that the README and the manual show registers one
// function that builds it, ready to be photographed, over the demo catalogue.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace varnolis::screenshots {

struct TShotContext {
  QString Home;        // program home holding the demo catalogue (INDEX/)
  QString DemoFolder;  // the folder the demo disks were catalogued from (present on "disk")
};

// Builds the window (shown or not; the runner shows it) and brings it into the state to
// photograph. The runner grabs the returned widget's window.
using TShotMaker = std::function<std::unique_ptr<QWidget>(const TShotContext&)>;

bool RegisterShot(const char* name, TShotMaker make);

}  // namespace varnolis::screenshots

// In one shot_<name>.cpp: VARNOLIS_SCREENSHOT(main_window_disks) { ... return window; }
#define VARNOLIS_SCREENSHOT(NAME)                                                                \
  static std::unique_ptr<QWidget> Shot_##NAME(const varnolis::screenshots::TShotContext&);       \
  static const bool registered_##NAME = varnolis::screenshots::RegisterShot(#NAME, Shot_##NAME); \
  static std::unique_ptr<QWidget> Shot_##NAME(                                                   \
      [[maybe_unused]] const varnolis::screenshots::TShotContext& context)
