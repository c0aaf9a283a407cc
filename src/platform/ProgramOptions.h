// The program options of the options dialog, as one record mirrored from and to the settings
// store, with the store's rules for absent and malformed values; the search hot key's texts
// and their key codes; the proxy default from the environment; the process priority.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace varnolis::platform {

// Number of "USE_IE" keys: USE_IE, USE_IE2 ... USE_IE9.
inline constexpr size_t kUseIeCount = 9;

struct TProgramOptions {
  std::string MaxSearchCount = "1000";     // MAX_SEARCH_COUNT, the text of the field
  bool FileContentFirst = true;            // FILE_CONTENT_FIRST
  int HotKeyModifier = 0;                  // SHORT_KEY_1: index into HotKeyModifierTexts
  int HotKeyKey = 28;                      // SHORT_KEY_2: index into HotKeyKeyTexts (28 is S)
  int Priority = 1;                        // PRIORITY: 0 high, 1 middle, 2 low
  bool ToTray = true;                      // TRAYI
  std::string ExportSeparator = "TAB";     // EXPORT_SEPARATOR
  std::string ExportSeparatorEmail = ";";  // EXPORT_SEPARATOR_EMAIL
  std::string Editor;                      // EDITOR
  bool DontScanWindows = true;             // SCAN_WINDOWS
  bool DontScanVarnolis = true;            // SCAN_VARNOLIS
  bool NumberFilter = false;               // NUMBER_FILTER
  bool ExtractEmails = true;               // EXTRACT_EMAILS
  int TextImportLimit = 1;                 // TextImportLimit, 1 ... 20 (KB)
  bool LogScan = false;                    // LOG_SCAN
  bool EjectDisk = false;                  // EJECT_DISK
  std::string WavFinished;                 // WAV_FINISHED
  int ImageSizeX = 100;                    // IMAGE_SIZEX
  int ImageSizeY = 100;                    // IMAGE_SIZEY
  int ImageSizeXMin = 0;                   // IMAGE_SIZEXMin
  int ImageSizeYMin = 0;                   // IMAGE_SIZEYMin
  // USE_IE ... USE_IE9: the browser-view boxes, "Highlight source codes", "Invert colors".
  std::array<bool, kUseIeCount> UseIe = {false, false, false, false, false,
                                         false, false, true,  true};
  bool UseHighlight = false;                    // USE_HIGHLIGHT
  bool UseCddb = true;                          // USE_CDDB
  std::string CddbAddress = "gnudb.gnudb.org";  // CDDB_Address
  std::string CddbPort = "80";                  // CDDB_Port
  std::string ProxyAddress;                     // Proxy_Address
  std::string ProxyPort;                        // Proxy_Port

  bool operator==(const TProgramOptions&) const = default;
};

// The key of USE_IE box `index` (0 -> "USE_IE", 1 -> "USE_IE2", ...).
std::string UseIeKey(size_t index);

// Copies the store into `options` as the start-up load does: an empty value keeps the field;
// flags take a numeric value (not 0 checks), a non-numeric one changes nothing; USE_IE8 and
// USE_IE9 are on unless the value is exactly "0"; the image sizes and the text limit fall back
// to their defaults for a non-numeric value; a list index out of range selects the default.
void LoadProgramOptions(TProgramOptions& options);
// Writes every option. MAX_SEARCH_COUNT is written first: when that fails nothing else is
// written and the result is false.
bool SaveProgramOptions(const TProgramOptions& options);

// The result limit of a MAX_SEARCH_COUNT text: the number clamped to 10 ... 500000; false when
// the text is no whole number.
bool ParseResultLimit(const std::string& text, int& limit);

// The modifier texts of the hot key list ("WIN", "ALT", "CTRL", "SHIFT", "CTRL + WIN").
const std::vector<std::string>& HotKeyModifierTexts();
// The key texts of the hot key list: "0"..."9", "A"..."Z", "NUMPAD0"..."NUMPAD9", the six
// numeric-pad operators, "F1"..."F12" (64 entries; index 28 is "S").
const std::vector<std::string>& HotKeyKeyTexts();

// A hot key: its modifiers and the virtual key code of the key text.
struct THotKey {
  bool Meta = false;  // the Windows (Super) key
  bool Alt = false;
  bool Control = false;
  bool Shift = false;
  int VirtualKey = 0;  // 48...57 digits, 65...90 letters, 96...111 numeric pad, 112...123 F keys
};
// Maps the two list texts (blanks around them ignored) to the hot key.
THotKey HotKeyOf(std::string_view modifier_text, std::string_view key_text);

// The proxy "Default": the http_proxy (else HTTP_PROXY) environment value as host and port,
// any scheme prefix, user part and path dropped. False when neither is set or it is empty.
bool ProxyFromEnvironment(std::string& address, std::string& port);
// The same for a given value (what the environment holds).
bool SplitProxy(std::string_view value, std::string& address, std::string& port);

// Sets this process's scheduling priority: 0 high (nice -5, when allowed), 1 normal (nice 0),
// 2 low (nice 19). False when the system refused it.
bool ApplyProcessPriority(int index);

}  // namespace varnolis::platform
