/*
 * Mirrors the options record to and from the settings store through ReadSetting and WriteSetting,
 * turning stored text into flags, list indexes and numbers with the tolerant rules of the loaders
 * below. It also holds the parsers the options need: the result limit, the hot key texts and their
 * virtual key codes, a proxy value split into host and port, and the nice value of a priority
 * index. Loading reads each key on its own. Saving queues every key in one SettingsBatch, so the
 * store file is replaced once. The hot key lists are built on their first call and shared
 * afterwards.
 */
#include "platform/ProgramOptions.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/Settings.h"

namespace varnolis::platform {

namespace {

// Only spaces and tabs count as blanks; a newline or other whitespace stays, and the numeric
// parsers below then reject the text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Accepts an optional sign, digits and blanks around them. from_chars fails for a value outside
// int, and ptr == last rejects trailing text: " 7 " gives 7, while "7x", "" and "99999999999" give
// false and leave the caller's value alone.
bool IsNumber(const std::string& text, int& value) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return false;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last;
}

// A flag: a numeric value checks it when not 0; an empty or other value keeps it.
void LoadFlag(const char* key, bool& flag) {
  int value = 0;
  if (IsNumber(ReadSetting(key, ""), value)) flag = value != 0;
}

// A text: an empty value keeps it.
void LoadText(const char* key, std::string& text) {
  std::string value = ReadSetting(key, "");
  if (!value.empty()) text = std::move(value);
}

// A list index: a non-empty value selects it (a non-numeric one the first entry); an index
// outside the list selects `fallback`.
void LoadIndex(const char* key, int& index, int count, int fallback) {
  const std::string value = ReadSetting(key, "");
  // An absent value and an empty one both come back as the "" fallback, so either leaves the index
  // unchanged.
  if (value.empty()) return;
  int n = 0;
  // For SHORT_KEY_2 with its 64 key texts: "x" becomes 0 (the "0" key), "63" is kept, and "64" or
  // "-1" become the fallback 28.
  if (!IsNumber(value, n)) n = 0;
  index = n >= 0 && n < count ? n : fallback;
}

// Flags are saved as "1" or "0", which LoadFlag reads back as the same state.
const char* Flag(bool value) {
  return value ? "1" : "0";
}

}  // namespace

std::string UseIeKey(size_t index) {
  return index == 0 ? "USE_IE" : "USE_IE" + std::to_string(index + 1);
}

void LoadProgramOptions(TProgramOptions& o) {
  LoadText("MAX_SEARCH_COUNT", o.MaxSearchCount);
  // The counts come from the same text lists the indexes point into, and the fallbacks 0 and 28
  // equal the record's defaults.
  LoadIndex("SHORT_KEY_1", o.HotKeyModifier, static_cast<int>(HotKeyModifierTexts().size()), 0);
  LoadIndex("SHORT_KEY_2", o.HotKeyKey, static_cast<int>(HotKeyKeyTexts().size()), 28);
  // PRIORITY has three choices, matching the three entries of the nice table in
  // ApplyProcessPriority.
  LoadIndex("PRIORITY", o.Priority, 3, 1);
  LoadFlag("SCAN_WINDOWS", o.DontScanWindows);
  LoadFlag("LOG_SCAN", o.LogScan);
  LoadFlag("SCAN_VARNOLIS", o.DontScanVarnolis);
  LoadFlag("NUMBER_FILTER", o.NumberFilter);
  LoadFlag("EXTRACT_EMAILS", o.ExtractEmails);
  // The image sizes take any whole number ReadSettingInt accepts, and a non-numeric value gives
  // 100 or 0; they are not clamped here. Only TextImportLimit is forced into 1...20, so "0" loads
  // as 1 and "35" as 20.
  o.ImageSizeX = ReadSettingInt("IMAGE_SIZEX", 100);
  o.TextImportLimit = std::clamp(ReadSettingInt("TextImportLimit", 1), 1, 20);
  o.ImageSizeY = ReadSettingInt("IMAGE_SIZEY", 100);
  o.ImageSizeXMin = ReadSettingInt("IMAGE_SIZEXMin", 0);
  o.ImageSizeYMin = ReadSettingInt("IMAGE_SIZEYMin", 0);
  LoadFlag("EJECT_DISK", o.EjectDisk);
  LoadFlag("FILE_CONTENT_FIRST", o.FileContentFirst);
  LoadText("WAV_FINISHED", o.WavFinished);
  LoadText("EDITOR", o.Editor);
  LoadText("EXPORT_SEPARATOR", o.ExportSeparator);
  LoadText("EXPORT_SEPARATOR_EMAIL", o.ExportSeparatorEmail);
  LoadFlag("USE_CDDB", o.UseCddb);
  LoadText("CDDB_Address", o.CddbAddress);
  LoadText("CDDB_Port", o.CddbPort);
  LoadText("Proxy_Address", o.ProxyAddress);
  LoadText("Proxy_Port", o.ProxyPort);
  // The first seven boxes follow the flag rule. USE_IE8 and USE_IE9 default to on, so an absent,
  // empty or "yes" value all give true.
  for (size_t i = 0; i < 7; ++i) LoadFlag(UseIeKey(i).c_str(), o.UseIe[i]);
  o.UseIe[7] = ReadSetting("USE_IE8", "") != "0";
  o.UseIe[8] = ReadSetting("USE_IE9", "") != "0";
  LoadFlag("USE_HIGHLIGHT", o.UseHighlight);
  LoadFlag("TRAYI", o.ToTray);
}

bool SaveProgramOptions(const TProgramOptions& o) {
  // With the batch open, each WriteSetting below only queues its value; the file is rewritten
  // once, when Commit runs.
  SettingsBatch batch;
  // A refused MAX_SEARCH_COUNT has queued nothing, so Commit just closes the batch and reports the
  // refusal. Commit remembers its result, so the destructor's second call does nothing.
  if (!WriteSetting("MAX_SEARCH_COUNT", o.MaxSearchCount)) {
    batch.Commit();
    return false;
  }
  bool written = true;
  auto put = [&](const std::string& key, const std::string& value) {
    // WriteSetting is evaluated before &&, so every later key is still queued after a refusal;
    // written only records that one was refused.
    written = WriteSetting(key, value) && written;
  };
  put("SHORT_KEY_1", std::to_string(o.HotKeyModifier));
  put("SHORT_KEY_2", std::to_string(o.HotKeyKey));
  put("PRIORITY", std::to_string(o.Priority));
  put("SCAN_WINDOWS", Flag(o.DontScanWindows));
  put("SCAN_VARNOLIS", Flag(o.DontScanVarnolis));
  put("NUMBER_FILTER", Flag(o.NumberFilter));
  put("EXTRACT_EMAILS", Flag(o.ExtractEmails));
  put("EJECT_DISK", Flag(o.EjectDisk));
  put("WAV_FINISHED", o.WavFinished);
  put("EDITOR", o.Editor);
  put("EXPORT_SEPARATOR", o.ExportSeparator);
  put("EXPORT_SEPARATOR_EMAIL", o.ExportSeparatorEmail);
  put("FILE_CONTENT_FIRST", Flag(o.FileContentFirst));
  put("IMAGE_SIZEX", std::to_string(o.ImageSizeX));
  put("IMAGE_SIZEY", std::to_string(o.ImageSizeY));
  put("IMAGE_SIZEXMin", std::to_string(o.ImageSizeXMin));
  put("IMAGE_SIZEYMin", std::to_string(o.ImageSizeYMin));
  put("TextImportLimit", std::to_string(o.TextImportLimit));
  put("USE_CDDB", Flag(o.UseCddb));
  put("LOG_SCAN", Flag(o.LogScan));
  put("CDDB_Address", o.CddbAddress);
  put("CDDB_Port", o.CddbPort);
  put("Proxy_Address", o.ProxyAddress);
  put("Proxy_Port", o.ProxyPort);
  for (size_t i = 0; i < kUseIeCount; ++i) put(UseIeKey(i), Flag(o.UseIe[i]));
  put("USE_HIGHLIGHT", Flag(o.UseHighlight));
  put("TRAYI", Flag(o.ToTray));
  // Commit writes all queued keys in one file replacement under the store lock. The result is
  // false when that write fails or any queued WriteSetting was refused.
  return batch.Commit() && written;
}

bool ParseResultLimit(const std::string& text, int& limit) {
  const std::string_view t = TrimBlanks(text);
  // At most 18 characters keeps the number below 10^18, inside long long, so stoll cannot
  // overflow.
  if (t.empty() || t.size() > 18) return false;
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t j = i; j < t.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(t[j]))) return false;
  // " +250 " gives 250, "3" and "-40" give 10, and "900000" gives 500000; "12a" or "+" return
  // false earlier, with limit unchanged.
  const long long value = std::stoll(std::string(t));
  limit = static_cast<int>(std::clamp<long long>(value, 10, 500000));
  return true;
}

const std::vector<std::string>& HotKeyModifierTexts() {
  // The position in this list is the SHORT_KEY_1 value: index 4 is CTRL + WIN.
  static const std::vector<std::string> texts = {"WIN", "ALT", "CTRL", "SHIFT", "CTRL + WIN"};
  return texts;
}

const std::vector<std::string>& HotKeyKeyTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> list;
    // The entries are 10 digits, 26 letters, 10 pad digits, 6 operators and 12 F keys. A sits at
    // index 10, so S, the 19th letter, is 28.
    for (char c = '0'; c <= '9'; ++c) list.emplace_back(1, c);
    for (char c = 'A'; c <= 'Z'; ++c) list.emplace_back(1, c);
    for (int n = 0; n <= 9; ++n) list.push_back("NUMPAD" + std::to_string(n));
    for (const char* op : {"NUMPAD_MULTIPLY", "NUMPAD_ADD", "NUMPAD_SEPARATOR", "NUMPAD_SUBTRACT",
                           "NUMPAD_DECIMAL", "NUMPAD_DIVIDE"})
      list.emplace_back(op);
    for (int n = 1; n <= 12; ++n) list.push_back("F" + std::to_string(n));
    return list;
  }();
  return texts;
}

THotKey HotKeyOf(std::string_view modifier_text, std::string_view key_text) {
  THotKey key;
  const std::string_view modifier = TrimBlanks(modifier_text);
  // The modifier must equal a list text after trimming; an unknown text sets no modifier. CTRL +
  // WIN sets both Control and Meta.
  if (modifier == "WIN") key.Meta = true;
  if (modifier == "ALT") key.Alt = true;
  if (modifier == "CTRL") key.Control = true;
  if (modifier == "SHIFT") key.Shift = true;
  if (modifier == "CTRL + WIN") key.Control = key.Meta = true;

  std::string_view text = TrimBlanks(key_text);
  // An empty key text maps like "S", the default entry of the key list.
  if (text.empty()) text = "S";
  static const char* const kPadOperators[] = {"NUMPAD_MULTIPLY",  "NUMPAD_ADD",
                                              "NUMPAD_SEPARATOR", "NUMPAD_SUBTRACT",
                                              "NUMPAD_DECIMAL",   "NUMPAD_DIVIDE"};
  // The order of the branches matters: the F1...F12 check comes before the letter branch, because
  // "F5" also starts with a letter and would otherwise give 70 (F).
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
    key.VirtualKey = text[0];
  } else if (text.size() == 7 && text.substr(0, 6) == "NUMPAD" && text[6] >= '0' &&
             text[6] <= '9') {
    // NUMPAD7 gives 96 + 7 = 103.
    key.VirtualKey = 96 + (text[6] - '0');
  } else if (auto op = std::find(std::begin(kPadOperators), std::end(kPadOperators), text);
             op != std::end(kPadOperators)) {
    // The operators take 106...111 in table order: NUMPAD_SUBTRACT is entry 3, so it gives 109.
    key.VirtualKey = 106 + static_cast<int>(op - std::begin(kPadOperators));
  } else if (text.size() >= 2 && text.size() <= 3 && text[0] == 'F' &&
             std::all_of(text.begin() + 1, text.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) &&
             std::atoi(std::string(text.substr(1)).c_str()) >= 1 &&
             std::atoi(std::string(text.substr(1)).c_str()) <= 12) {
    // F1 gives 112 and F12 gives 123; F0 and F13 fail the 1...12 check.
    key.VirtualKey = 111 + std::atoi(std::string(text.substr(1)).c_str());
  } else if (text[0] >= 'A' && text[0] <= 'Z') {
    // Any other text starting with A...Z yields its first letter's code ("S" gives 83); lowercase
    // or other text leaves VirtualKey at 0.
    key.VirtualKey = text[0];
  }
  return key;
}

bool SplitProxy(std::string_view value, std::string& address, std::string& port) {
  std::string_view v = TrimBlanks(value);
  if (const size_t scheme = v.find("://"); scheme != std::string_view::npos)
    v.remove_prefix(scheme + 3);
  if (const size_t at = v.rfind('@'); at != std::string_view::npos) v.remove_prefix(at + 1);
  if (const size_t slash = v.find('/'); slash != std::string_view::npos) v = v.substr(0, slash);
  if (v.empty()) return false;
  const size_t colon = v.rfind(':');
  const bool bracketed = !v.empty() && v.front() == '[';
  // The port follows the last ':'. A bracketed address ending in ']' has no port, so "[::1]" is
  // all address, while "[::1]:8080" splits into "[::1]" and "8080".
  if (colon == std::string_view::npos || (bracketed && v.back() == ']')) {
    address = std::string(v);
    port.clear();
  } else {
    address = std::string(v.substr(0, colon));
    port = std::string(v.substr(colon + 1));
  }
  return true;
}

bool ProxyFromEnvironment(std::string& address, std::string& port) {
  const char* value = std::getenv("http_proxy");
  // The lower-case variable wins; the upper-case one is read when it is unset or empty. An empty
  // upper-case value reaches SplitProxy, which returns false.
  if (value == nullptr || *value == '\0') value = std::getenv("HTTP_PROXY");
  if (value == nullptr) return false;
  return SplitProxy(value, address, port);
}

bool ApplyProcessPriority(int index) {
  // Nice values per index. A value below 0 normally needs privilege, so index 0 may be refused and
  // return false; who 0 means the calling process.
  static const int kNice[] = {-5, 0, 19};
  if (index < 0 || index > 2) return false;
  return setpriority(PRIO_PROCESS, 0, kNice[index]) == 0;
}

}  // namespace varnolis::platform
