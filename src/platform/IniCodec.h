// The INI text of QSettings (Qt 6, NativeFormat), read and written without Qt: keys and values
// are decoded and encoded byte for byte as QSettings does for text values, so a file written by
// QSettings reads the same here and a file written here reads the same through QSettings,
// including the groups, keys and typed values this program never uses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::platform::ini {

// One value as QSettings turns a value line into a string, a list of strings ("a, b") or, for
// "@Type(...)" forms, some other type.
struct Value {
  enum class Kind {
    kText,   // a string: `text` is what QSettings::value returns
    kList,   // a comma-separated list: `items` are its elements as unescaped, before '@' rules
    kTyped,  // @ByteArray(...), @Variant(...), @Rect(...) and the like: `text` is the form
  };
  Kind kind = Kind::kText;
  std::u16string text;                // see kind
  std::vector<std::u16string> items;  // the elements of a kList
};

using KeyMap = std::map<std::u16string, Value>;  // full key ("name" or "group/name") -> value

// Every key of an INI text. Sections are gathered first (a section named twice is one
// section) and read in the order of their names, as QSettings does.
KeyMap ParseIni(std::string_view data);
// The INI text QSettings writes for `keys`: sections in name order ([General] for keys without
// a group comes first), keys in name order within each, a blank line between sections.
std::string WriteIni(const KeyMap& keys);
// The key as QSettings normalises it: no leading, trailing or doubled slashes.
std::string NormalizedKey(std::string_view key);
// QString::fromUtf8, which also drops a byte order mark at the start.
std::u16string FromUtf8(std::string_view bytes);
// The text QSettings::value(...).toString() gives for `v` (UTF-8); none for values that are
// no text.
std::optional<std::string> ValueText(const Value& v);

}  // namespace varnolis::platform::ini
