/*
 * Keeps the indexing options, the file type list with its ticks and the additional catalogue
 * folders in the settings store under fixed keys, reading each back with a default and merging or
 * trimming what it finds. Every save runs inside a platform::SettingsBatch and chains each result
 * as `call && written`, so one failed write never skips the writes after it and the result is
 * false if any write or the final commit fails. CheckGroup parses the ';' lists of FileTypeGroups,
 * and PresetNames lists the presets in a folder.
 */
#include "indexer/u_IndexSettings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/Settings.h"

namespace varnolis {

namespace {

// The text up to and including the first space; empty for a text without one.
std::string UpToFirstSpace(const std::string& text) {
  // Gives the key that matches list entries, so ".TXT (Text)" gives ".TXT ".
  const size_t space = text.find(' ');
  return space == std::string::npos ? std::string() : text.substr(0, space + 1);
}

// The largest number of additional catalogue folders the store keeps (DIRS_0 ... DIRS_20).
constexpr int kMaxIndexDirectories = 21;

}  // namespace

void LoadIndexSettings(TIndexOptions& options) {
  // An empty or missing value keeps the value already in the options, such as "3" and "15".
  const std::string min_word = platform::ReadSetting("MIN_WORD_LEN", "");
  if (!min_word.empty()) options.MinWord = min_word;
  const std::string max_word = platform::ReadSetting("MAX_WORD_LEN", "");
  if (!max_word.empty()) options.MaxWord = max_word;
  // Unlike the word lengths, a missing value here unticks the box, since only "1" ticks it.
  options.AllFileNames = platform::ReadSetting("INDEX_FILE_NAMES", "") == "1";
  LoadFileTypeList(options.FileTypeList);
}

bool SaveIndexSettings(const TIndexOptions& options) {
  platform::SettingsBatch batch;
  bool written = platform::WriteSetting("MIN_WORD_LEN", options.MinWord);
  written = platform::WriteSetting("MAX_WORD_LEN", options.MaxWord) && written;
  written = platform::WriteSetting("INDEX_FILE_NAMES", options.AllFileNames ? "1" : "0") && written;
  written = SaveFileTypeList(options.FileTypeList) && written;
  return batch.Commit() && written;
}

void LoadFileTypeList(std::vector<TFileTypeEntry>& list) {
  const int count = platform::ReadSettingInt("FILE_TYPES_COUNT", 0);
  for (int i = 0; i < count; ++i) {
    const std::string key = "FILE_TYPE_" + std::to_string(i);
    const std::string text = platform::ReadSetting(key, "");
    // A missing key is skipped, not taken as the end, so the later indices are still read.
    if (text.empty()) continue;
    const std::string head = UpToFirstSpace(text);
    // Only the tick of a matched entry changes and its text stays: a stored ".TXT (Text files)"
    // updates the list's ".TXT (Plain text)".
    auto entry = std::find_if(list.begin(), list.end(), [&](const TFileTypeEntry& e) {
      return UpToFirstSpace(e.Text) == head;
    });
    if (entry == list.end()) {
      // An appended entry starts ticked, so a missing or empty _USE value leaves it ticked.
      list.push_back({text, true});
      // The iterator is taken again because push_back may have moved the vector's storage.
      entry = list.end() - 1;
    }
    const std::string use = platform::ReadSetting(key + "_USE", "");
    if (!use.empty()) entry->Checked = use == "1";
  }
}

bool SaveFileTypeList(const std::vector<TFileTypeEntry>& list) {
  platform::SettingsBatch batch;
  bool written = platform::WriteSettingInt("FILE_TYPES_COUNT", static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string key = "FILE_TYPE_" + std::to_string(i);
    written = platform::WriteSetting(key, list[i].Text) && written;
    written = platform::WriteSetting(key + "_USE", list[i].Checked ? "1" : "0") && written;
  }
  return batch.Commit() && written;
}

std::vector<TIndexDirectory> LoadIndexDirectories(const std::string& main_catalogue) {
  std::string main = main_catalogue;
  while (main.size() > 1 && main.back() == '/') main.pop_back();
  std::vector<TIndexDirectory> folders;
  for (int n = 0; n < kMaxIndexDirectories; ++n) {
    std::string value = platform::ReadSetting("DIRS_" + std::to_string(n), "");
    if (value.empty()) break;
    TIndexDirectory folder;
    // The '-' is tested before the slashes are trimmed, so "/x/-" becomes a disabled "/x".
    if (value.back() == '-') {
      folder.Enabled = false;
      value.pop_back();
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // A skipped value does not end the list, unlike an empty read above.
    if (value.empty() || value == main) continue;
    folder.Path = value + "/";
    folders.push_back(std::move(folder));
  }
  return folders;
}

bool SaveIndexDirectories(const std::vector<TIndexDirectory>& folders) {
  platform::SettingsBatch batch;
  bool written = true;
  // Folders past the 21st are not written.
  const size_t count = std::min<size_t>(folders.size(), kMaxIndexDirectories);
  // The list may have been longer: the empty value after the last folder ends it for readers.
  for (size_t n = 0; n <= count && n < kMaxIndexDirectories; ++n)
    written = platform::WriteSetting("DIRS_" + std::to_string(n), "") && written;
  for (size_t n = 0; n < count; ++n) {
    std::string value = folders[n].Path;
    // The '/' goes before the '-', giving "/x/-", the form LoadIndexDirectories parses back.
    if (value.empty() || value.back() != '/') value.push_back('/');
    if (!folders[n].Enabled) value.push_back('-');
    written = platform::WriteSetting("DIRS_" + std::to_string(n), value) && written;
  }
  return batch.Commit() && written;
}

const std::vector<TFileTypeGroup>& FileTypeGroups() {
  static const std::vector<TFileTypeGroup> groups = {
      {"Archives", ".zip;.jar;.war;.rar;.ace;.gz;.tar.gz;.z;.txz;.tgz;.tar;.exe;"},
      {"Documents", "*.doc;*.xls;*.pdf;*.rtf;*.asc;*.ans;*.wps;*.wpd;*.mcw;*.ppt;.hlp;"},
      {"Text files", ".txt;.diz;.nfo;.bbs;.me;"},
      {"HTML files", ".htm;.html;"},
      {"Sound files",
       "*.wav;*.aif;*.au;*.snd;*.mid;*.rmi;*.med;*.mp3;*.mp2;*.ra;.m3u;.dmf;.far;.stm;.mod;.mtm;"
       ".p16;.ptm;.s3m;.xm;.669;.fpt;.fsm;.pat;.mts;.vwf;.ult;.mac;.ape;.ogg;.mpc;.mp+;.vqf;.wma;"
       ".ifo;"},
      {"Source codes",
       ".pas;.~pa;.dpk;.dpr;.c;.cpp;.java;.java~;.jpr;.mf;.cc;.hpp;.h;.xml;.jsp;.sql;.asm;.bas;"
       ".bak;.js;.pl;.asp;.awk;.lst;.lisp;.lsp;.php;.php3;.php4;.tex;.xsl;.dtd;.css;.ma;.sh;.reg;"
       ".ion;.cfg;.mf;.xml;.jsp;.sql;.ini;.asm;.jsp;.bas;.bak;.bat;.cmd;.prg;.for;.f;mhtml;.js;"
       ".pl;.pm;.cgi;.asp;.awk;.lst;.lisp;.lsp;.php;.php3;.w;.p;.i;.php4;.phtml;.tex;.xml;.xsl;"
       ".dtd;.css;.inf;.ma;.sh;.log;.cmd;.m3u;.reg;.ion;.cfg;.vbs;.py;.tcl;.xsd;.xsl;.xslt;.dtd;"
       ".hpp;"},
  };
  return groups;
}

void CheckGroup(std::vector<TFileTypeEntry>& list, const std::string& extensions, bool check) {
  size_t pos = 0;
  while (pos < extensions.size()) {
    size_t end = extensions.find(';', pos);
    // A last item without a closing ';' runs to the end of the text.
    if (end == std::string::npos) end = extensions.size();
    std::string item;
    // Asterisks are dropped and letters upper-cased, so "*.doc" becomes ".DOC".
    for (size_t i = pos; i < end; ++i)
      if (extensions[i] != '*')
        item.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(extensions[i]))));
    pos = end + 1;
    if (item.empty()) continue;
    // The added space stops ".H" from matching ".HTM (...)", as the entry must go on with a space
    // after the extension.
    item.push_back(' ');
    // Every entry that matches changes, including duplicates.
    for (TFileTypeEntry& entry : list)
      if (entry.Text.compare(0, item.size(), item) == 0) entry.Checked = check;
  }
}

std::vector<std::string> PresetNames(const std::string& save_folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code form, an unreadable or missing folder gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(save_folder, ec)) {
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec)) continue;
    const std::filesystem::path& path = entry.path();
    // The test is case-sensitive, so a file ending in ".VRN" is not listed.
    if (path.extension() == ".vrn") names.push_back(path.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace varnolis
