// The keys of the settings store: every key the program uses, with the default its option has
// when the key is not set and the option it keeps.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace varnolis::platform {

// One key of the store with the value its option has when the key is not set.
struct SettingKey {
  const char* key;            // the key; "<n>" and "<w>x<h>" stand for numbered families
  const char* default_value;  // the documented default, "" when there is none
  const char* meaning;        // the option it keeps
};

// Every key the program uses, with its default.
std::span<const SettingKey> SettingKeys();
// The documented default of `key`; "" for keys without one and for unknown keys.
std::string SettingDefault(std::string_view key);

}  // namespace varnolis::platform
