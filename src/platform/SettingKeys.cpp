/*
 * Holds one table of every settings key, each with its default and its meaning. SettingKeys
 * exposes the table itself, and SettingDefault scans it for one key. SettingDefault's answer is
 * the fallback of the one-argument ReadSetting, so a key that is missing or empty in the store
 * reads as the default written here. The numbered families hold "<n>" or "<w>x<h>" as plain text,
 * not as patterns.
 */
#include "platform/SettingKeys.h"

namespace varnolis::platform {

namespace {

// The defaults are the states the option controls have before the store is read.
constexpr SettingKey kKeys[] = {
    {"MAX_SEARCH_COUNT", "1000",
     "largest number of search results; loaded values are clamped to 10..500000, and a "
     "missing or non-numeric stored value limits a search to 100 results"},
    {"FILE_CONTENT_FIRST", "1", "result order: 1 content first, 0 file name first"},
    {"SHORT_KEY_1", "0", "search hot key modifier: 0 WIN, 1 ALT, 2 CTRL, 3 SHIFT, 4 CTRL + WIN"},
    {"SHORT_KEY_2", "28", "search hot key: index into the key list (28 is S)"},
    {"PRIORITY", "1", "process priority: 0 high, 1 middle, 2 low"},
    {"TRAYI", "1", "minimize to the tray icon only"},
    {"EXPORT_SEPARATOR", "TAB", "text export separator; TAB or empty mean a tab character"},
    {"EXPORT_SEPARATOR_EMAIL", ";", "e-mail list separator"},
    {"EDITOR", "", "text editor for files without an associated program"},
    {"SCAN_WINDOWS", "1", "don't scan the system folders (pseudo file systems are never scanned)"},
    {"SCAN_VARNOLIS", "1", "don't scan the program's INDEX folder"},
    {"NUMBER_FILTER", "0", "use the number filter of the tokenizer"},
    {"EXTRACT_EMAILS", "1", "extract e-mail addresses"},
    {"TextImportLimit", "1", "descriptive text kept per file, in units of 1000 bytes (1..20)"},
    {"LOG_SCAN", "0", "log scanned files"},
    {"EJECT_DISK", "0", "eject the disk after a scan"},
    {"WAV_FINISHED", "", "sound played when a scan finishes; a beep when empty"},
    {"IMAGE_SIZEX", "100", "thumbnail box width in pixels (10..500)"},
    {"IMAGE_SIZEY", "100", "thumbnail box height in pixels (10..500)"},
    {"IMAGE_SIZEXMin", "0", "pictures narrower than this get no thumbnail"},
    {"IMAGE_SIZEYMin", "0", "pictures lower than this get no thumbnail"},
    {"USE_IE", "0", "show HTML documents in the browser view"},
    {"USE_IE2", "0", "show PDF documents in the browser view"},
    {"USE_IE3", "0", "show DOC and RTF documents in the browser view"},
    {"USE_IE4", "0", "show Excel documents in the browser view"},
    {"USE_IE5", "0", "show PowerPoint documents in the browser view"},
    {"USE_IE6", "0", "show Flash presentations in the browser view"},
    {"USE_IE7", "0", "show text files in the browser view with highlighting"},
    {"USE_IE8", "1", "highlight source code; on unless the value is exactly 0"},
    {"USE_IE9", "1", "invert preview colours; on unless the value is exactly 0"},
    {"USE_HIGHLIGHT", "0", "the search window's Highlight text button is down"},
    {"USE_CDDB", "1", "look audio CDs up in a CDDB service"},
    {"CDDB_Address", "gnudb.gnudb.org", "CDDB server host"},
    {"CDDB_Port", "80", "CDDB server port"},
    {"Proxy_Address", "", "HTTP proxy host for CDDB"},
    {"Proxy_Port", "", "HTTP proxy port for CDDB"},
    {"MIN_WORD_LEN", "3", "shortest indexed word offered for a new disk"},
    {"MAX_WORD_LEN", "15", "longest indexed word offered for a new disk"},
    {"INDEX_FILE_NAMES", "0", "index all file names; only the exact value 1 turns it on"},
    {"FILE_TYPES_COUNT", "", "number of entries of the file types list"},
    {"FILE_TYPE_<n>", "", "entry n (from 0) of the file types list"},
    {"FILE_TYPE_<n>_USE", "", "whether entry n of the file types list is ticked"},
    {"VIEW_TOOLBAR", "1", "tool bar shown; only the exact value 0 hides it"},
    {"VIEW_FASTPREVIEW", "150", "catalogue window preview height; below 21 the preview is off"},
    {"VIEW_FASTPREVIEWSIZE", "150", "catalogue window preview height when switched on again"},
    {"VIEW_FASTPREVIEWMAIN", "150", "search window preview height"},
    {"VIEW_FASTPREVIEWSIZEMAIN", "150", "search window preview height when switched on again"},
    {"LANGUAGE", "", "language file without .lng; derived from the locale when empty"},
    {"DIRS_<n>", "", "additional catalogue folder n (0..20); a trailing - disables it"},
    {"SCHEDULE_<n>", "", "schedule entry n (0..100)"},
    {"WPOS_Flags", "", "catalogue window placement flags"},
    {"WPOS_ShowCmd", "", "catalogue window show state"},
    {"WPOS_MinMaxPos", "", "minimised and maximised positions x,y,x,y"},
    {"WPOS_MinMaxPos(<w>x<h>)", "", "the same for one screen size"},
    {"WPOS_NormPos", "", "normal window rectangle left,top,right,bottom"},
    {"WPOS_NormPos(<w>x<h>)", "", "the same for one screen size"},
};

}  // namespace

// The array has static storage, so the returned span stays valid for the whole run; it covers
// every entry, families included, in table order.
std::span<const SettingKey> SettingKeys() {
  return kKeys;
}

// A linear scan that compares the whole key exactly and case-sensitively, returning a copy of the
// first match. "VIEW_FASTPREVIEW" gives "150", while "DIRS_3" matches no entry because "<n>" is
// not expanded, so it gives "", as does "view_fastpreview".
std::string SettingDefault(std::string_view key) {
  for (const SettingKey& k : kKeys) {
    if (key == k.key) return k.default_value;
  }
  // Unknown keys and keys whose default is empty both give "", so the result cannot tell them
  // apart.
  return {};
}

}  // namespace varnolis::platform
