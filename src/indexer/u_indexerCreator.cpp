/*
 * Drives an indexing run: Run walks each root through IndexTree, which hands every listed file to
 * AddFile in walk order. AddFile filters the file, counts it, gives it a document record through
 * AddRecord, files its name and directory words through AddNameWords and hands real content to a
 * handler through a TDriverContent view. The tokenizer calls back into AddWord and
 * StoreDescription, which file words and text under CurrentDocument. Archive handlers re-enter
 * AddFile through AddArchiveMember, so archive_ decides which checks apply. Saves happen at the
 * start, between files through SaveIfDue, and at the end.
 */
#include "indexer/u_indexerCreator.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "indexer/handlers/u_ConverterPool.h"
#include "indexer/handlers/u_FileHandler.h"
#include "indexer/u_DiskWalk.h"
#include "platform/CatalogPath.h"
#include "platform/Drives.h"
#include "platform/MountTable.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"
#include "storage/u_DateTime.h"
#include "storage/u_DocumentRecord.h"
#include "storage/u_IndexCodec.h"

namespace varnolis {

const std::string_view kStoredTextTypes =
    ".txt;.diz;.nfo;.bbs;.me;.pas;.~pa;.dpk;.dpr;.c;.cpp;.java;.jpr;.java~;.mf;.cc;.hpp;.h;"
    ".xml;.jsp;.sql;.ini;.asm;.jsp;.bas;.bak;.bat;.cmd;.prg;.for;.f;.htm;.html;.mhtml;.js;.pl;"
    ".pm;.cgi;.asp;.awk;.lst;.lisp;.lsp;.php;.php3;.w;.p;.i;.php4;.phtml;.tex;.xml;.xsl;.dtd;"
    ".css;.inf;.ma;.sh;.log;.cmd;.m3u;.reg;.ion;.rtf;.cfg;.vbs;.py;.tcl;.xsd;.xsl;.xslt;.dtd;"
    ".mp3;.mp2;.mpa;.exe;.hlp;.ifo;.wav;.mac;.ape;.ogg;.mpc;.mp+;.vqf;.wma;.pdf;"
    // the text types of Linux that follow the built-in file types
    ".md;.rst;.json;.yml;.yaml;.toml;.csv;.tsv;.po;.pot;.1;.2;.3;.4;.5;.6;.7;.8;.9;.man;.conf;"
    ".desktop;.service;.cmake;.mk;.am;.ac;.in;.rs;.go;.rb;.lua;.ts;.kt;.swift;.bash;.zsh;.pp;"
    ".el;.cs;.hh;.cxx;.hxx;.m4;.diff;.patch;.debian;";

namespace {

// The last component of a catalogue path (after the last '\').
std::string_view FileNameOf(std::string_view path) {
  // Catalogue paths use '\' as the separator, so a '/' inside a name stays part of it.
  const size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The lower-case ".ext;" of a path, or empty when its name has no extension.
std::string ExtensionOf(std::string_view path) {
  // The dot is looked for in the last component only, so a dot in a folder name never yields an
  // extension; "\a.b\Readme.TXT" gives ".txt;".
  const std::string_view name = FileNameOf(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  return LowerText1250(name.substr(dot)) + ";";
}

// Example: "/home/u/../x/" becomes "/home/x"; "/" keeps its single slash because the loop stops at
// size 1.
std::string NormalFolder(const std::string& path) {
  std::string out = std::filesystem::absolute(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

TIndexerCreator::TIndexerCreator() {
  parser_.Settings.RecomputeLimits();
  parser_.OnWord = [this](std::string_view word, int32_t position) { AddWord(word, position); };
  parser_.OnText = [this](std::string_view text) { StoreDescription(text); };
}

TIndexerCreator::~TIndexerCreator() = default;

void TIndexerCreator::SetProgramHome(const std::string& home, const std::string& temp_dir) {
  home_ = NormalFolder(home);
  temp_dir_ = NormalFolder(temp_dir) + "/";
  temp_root_ = home_ + "/TEMP/";
  // The catalogue forms are upper-cased so that AddFile can find them with a case-blind substring
  // test against the upper-cased file path.
  index_folder_upper_ = UpperText1250(platform::EncodeCatalogPath(home_ + "/INDEX")) + "\\";
  temp_folder_upper_ = UpperText1250(platform::EncodeCatalogPath(home_ + "/TEMP")) + "\\";
  log_path_ = home_ + "/Varn.log";
}

void TIndexerCreator::OpenIndex(const std::string& index_dir, int number_width) {
  TIndexWriter::TSettings settings;
  settings.CompressPostings = CompressPostings;
  settings.IndexedExtensions = IndexedExtensions;
  settings.AddImages = AddImages;
  settings.MediumType = MediumType;
  settings.MediumLabel = MediumLabel;
  settings.MediumSerial = MediumSerial;
  settings.MediumSizeKb = MediumSizeKb;
  // Splits the CR LF list into items and drops empty ones: "\r\n\a\\r\n" gives the single item
  // "\a\"; the last item needs no closing CR LF.
  for (size_t pos = 0; pos < Restrictions.size();) {
    size_t end = Restrictions.find("\r\n", pos);
    if (end == std::string::npos) end = Restrictions.size();
    if (end > pos) settings.Restrictions.emplace_back(Restrictions.substr(pos, end - pos));
    pos = end + 2;
  }
  settings.MinWordFlush = MinWordFlush;
  settings.OnSaveStep = OnSaveStep;
  writer_.Open(index_dir, number_width, std::move(settings));
  // The size counters start again with each open, while total_files_ and files_count_ are left as
  // they are.
  scanned_size_ = documents_size_ = indexed_size_ = total_size_ = 0;
  CurrentDocument = 0;
  archive_.InArchive = false;
  name_words_ = false;
  directory_cached_ = false;
  parser_.SetNumberFilter(NumberFilter);
  parser_.Settings.RecomputeLimits();
  // The scan log of the previous run is removed only when this run writes a new one.
  if (LogFiles && !log_path_.empty()) std::remove(log_path_.c_str());
}

void TIndexerCreator::Run(const std::vector<std::string>& roots) {
  // The first save comes before any walk, so an early failure still leaves a header.
  SaveIndex();
  try {
    for (const std::string& root : roots) {
      IndexTree(root, true);
      if (stop_requested_) break;
    }
  } catch (...) {
    // The converter pool ends before the last save, so no runner is still converting when the save
    // writes.
    ConverterPool.reset();
    // The error path saves what was collected, ends the writer with Abandon instead of Finish and
    // rethrows the same exception; an empty root list saves only once, at the start.
    if (!roots.empty()) SaveIndex();
    writer_.Abandon();
    throw;
  }
  ConverterPool.reset();  // the runners end with the walk
  if (!roots.empty()) SaveIndex();
  writer_.Finish();
}

void TIndexerCreator::IndexTree(const std::string& root, bool recurse) {
  const std::string real_root = NormalFolder(root);
  struct stat st {};
  // A missing root, or one that is no folder, throws before any mount lookup or walk.
  if (::stat(real_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw FileError("cannot read folder " + real_root);
  // The pacing is reset for each root, so a slow root earlier in the list does not slow the roots
  // after it.
  progress_every_ = 200;
  pump_every_ = 100;
  slow_medium_ = false;
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  if (const platform::MountEntry* mount = platform::FindMount(mounts, real_root)) {
    if (platform::IsPseudoFileSystem(mount->fs_type)) return;  // no medium: nothing to walk
    const std::string type = platform::MediumTypeOfMount(*mount);
    // On network and floppy disks progress text comes every 100 files and AddWord yields the CPU
    // every 10 postings, not every 100.
    if (type == platform::kNetworkDisk || type == platform::kFloppyDisk) {
      progress_every_ = 100;
      pump_every_ = 10;
      slow_medium_ = true;
    }
  }
  std::exception_ptr walk_error;
  try {
    // The walk's threads end (its destructor) before TEMP is emptied, also on exceptions.
    TDiskWalk walk(real_root, st.st_dev, recurse, stop_requested_);
    walk_ = &walk;
    while (!stop_requested_ && walk.NextFolder()) {
      // TEMP is emptied only between folders, after a handler marked it used, so extracted files
      // live until the next folder begins.
      if (temp_used_) EmptyTemp();
      const TWalkFolder& folder = walk.Folder();
      for (size_t i = 0; i < folder.files.size(); ++i) {
        if (stop_requested_) break;
        const TWalkFile& file = folder.files[i];
        walk.SetCurrentFile(i);
        AddFile(folder.real_dir + file.name, folder.cat_dir + file.cat_name, file.dos_time,
                file.size, file.name_only);
      }
    }
    walk_ = nullptr;
    // The walk's error is read only when no stop was asked for; a stopped walk ends without
    // rethrowing it.
    if (!stop_requested_) walk_error = walk.Error();
  } catch (...) {
    walk_ = nullptr;
    EmptyTemp();
    throw;
  }
  // TEMP is emptied after the walk's destructor has run, on both the normal and the throwing path.
  EmptyTemp();
  if (walk_error) std::rethrow_exception(walk_error);
}

void TIndexerCreator::WaitWhilePaused() {
  while (paused_ && !stop_requested_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool TIndexerCreator::Restricted(std::string_view path) const {
  auto listed = [this](std::string_view item) {
    std::string framed;
    framed.reserve(item.size() + 4);
    framed.append("\r\n").append(item).append("\r\n");
    // An item matches only when CR LF stands on both sides of it in Restrictions, so a folder
    // entry never matches as a prefix of a longer name.
    return Restrictions.find(framed) != std::string::npos;
  };
  // The full path is tested first, then each ancestor folder with its trailing backslash.
  if (listed(path)) return true;
  // Every ancestor folder with its trailing backslash, down to (not including) the root of
  // the volume: "\" for Linux paths, "X:\" for Windows ones.
  const size_t floor = path.size() >= 3 && path[1] == ':' ? 3 : 1;
  size_t end = path.find_last_of('\\');
  while (end != std::string_view::npos && end + 1 > floor) {
    if (listed(path.substr(0, end + 1))) return true;
    if (end == 0) break;
    end = path.find_last_of('\\', end - 1);
  }
  return false;
}

void TIndexerCreator::AddFile(const std::string& real_path, const std::string& path,
                              uint32_t dos_time, uint64_t size, bool name_only) {
  // Pause and stop are checked before each file; a paused run waits here in 50 ms sleeps.
  WaitWhilePaused();
  if (stop_requested_) return;
  if (LogFiles) Log("ADD FILE: " + platform::Cp1250ToUtf8(path));
  // An empty file is logged but gets no record and is not counted.
  if (size == 0) return;
  // Files of this process's TEMP folder are skipped by their Linux path, except extracted archive
  // members, which live there.
  if (!archive_.InArchive && !temp_dir_.empty() && real_path.find(temp_dir_) != std::string::npos)
    return;
  if (!Restrictions.empty() && Restricted(path)) return;
  const std::string upper = UpperText1250(path);
  if (!ScanCatalogueDir && upper.find(index_folder_upper_) != std::string::npos) return;
  if (!archive_.InArchive && upper.find(temp_folder_upper_) != std::string::npos) return;
  if (archive_.InArchive &&
      UpperText1250(archive_.MemberPath).find(temp_folder_upper_) != std::string::npos)
    return;

  // Reaching the document limit stops the run with a reason instead of adding a record beyond the
  // 24 bits a posting holds for the document number.
  if (writer_.Documents() >= MaxDocuments) {
    std::lock_guard<std::mutex> guard(text_mutex_);
    stop_reason_ = "the disk holds more than 16,777,216 files; the index stops at that many files";
    stop_requested_ = true;
    return;
  }

  std::string ext;
  THandlerClass handler_class = ClassOf(path, ext);
  const int64_t bytes = static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX));
  // A file without extension is read as plain text when its first block is text; any other
  // keeps its name only.
  if (ext.empty() && handler_class == THandlerClass::kPlainText && !name_only) {
    // Only extension-less files that would be read as plain text are sniffed; a file whose first
    // block is not text keeps a record by name only.
    if (StartsAsText(real_path))
      ext = ".txt;";
    else
      name_only = true;
  }
  if (archive_.InArchive && ext == ".txx;") handler_class = THandlerClass::kPlainText;
  // A skipped archive member still counts in TotalFiles and TotalSize, so the archive's totals
  // cover all its members.
  if (handler_class == THandlerClass::kNone && archive_.InArchive) {
    // A member that is not read is counted among the files, without a record of its own.
    ++total_files_;
    total_size_ += bytes;
    return;
  }

  // Saves come between files, before this one is counted: each header counts exactly the
  // records saved with it.
  writer_.SaveIfDue(Header, Counts());
  // SaveIfDue may have run the save during which Stop was called.
  if (stop_requested_) return;  // a stop during the save keeps this file out of the index

  ++total_files_;
  total_size_ += bytes;
  if (!archive_.InArchive) archive_.MemberPath.clear();
  // ScannedSize counts files on the disk only; archive members and name-only files are left out.
  if (!archive_.InArchive && !name_only) scanned_size_ += bytes;

  const bool stored_text = StoreFileInfo && HasStoredText(ext);
  parser_.StoreText = stored_text;

  // Name-only files get the '0' flag and the progress text only on every progress_every_-th file,
  // e.g. the 200th, 400th, ....
  if (name_only || handler_class == THandlerClass::kNone) {
    AddRecord(path, dos_time, size, '0');
    AddNameWords(path);
    if (total_files_ % progress_every_ == 0) ShowProgress(path);
    return;
  }

  // An archive member is catalogued under its path inside the archive, not under the extracted
  // copy.
  const std::string& cat_path = archive_.InArchive ? archive_.MemberPath : path;
  AddRecord(cat_path, dos_time, size, stored_text ? '1' : '0');
  ++files_count_;
  // Example: with MaxReadBytes of 1 MiB a 5 MiB file adds 1 MiB here and 5 MiB to DocumentsSize.
  indexed_size_ += std::min<int64_t>(bytes, parser_.Settings.MaxReadBytes);
  documents_size_ += bytes;
  ShowProgress(cat_path);
  AddNameWords(cat_path);

  if (const TFileHandler* handler = HandlerFor(handler_class)) {
    try {
      TDriverContent content(*this);
      // The same view serves as both the content sink and the read-only context of the handler.
      handler->Index(content, content, real_path, ext);
    } catch (const std::exception&) {
      // The file keeps its record and name words; the walk goes on.
    }
  }
}

THandlerClass TIndexerCreator::ClassOf(std::string_view path, std::string& ext) const {
  ext = ExtensionOf(path);
  const std::string lower_name = LowerText1250(FileNameOf(path));
  // README and INSTALL without an extension are given ".txt;", whether or not IsIndexedType then
  // lets them through.
  if (ext.empty() && (lower_name == "readme" || lower_name == "install")) ext = ".txt;";
  return IsIndexedType(path) ? ClassifyFile(ext, lower_name, AddImages) : THandlerClass::kNone;
}

void TIndexerCreator::ForEachUpcomingFile(
    size_t count, const std::function<bool(const std::string&, THandlerClass)>& visit) const {
  // Inside an archive the upcoming files of the walk are not the ones added next, so the
  // look-ahead gives nothing.
  if (walk_ == nullptr || archive_.InArchive) return;
  std::string ext;
  walk_->ForEachUpcomingFile(count, [&](const TWalkFolder& folder, const TWalkFile& file) {
    // AddFile skips empty files, and reads nothing through a link that leaves the disk.
    if (file.size == 0 || file.name_only) return true;
    const THandlerClass handler_class = ClassOf(folder.cat_dir + file.cat_name, ext);
    // A file without a handler class is skipped without calling visit; only visit's false ends the
    // look-ahead.
    return handler_class == THandlerClass::kNone ||
           visit(folder.real_dir + file.name, handler_class);
  });
}

void TIndexerCreator::AddArchiveMember(const std::string& real_path,
                                       const std::string& catalogue_path, uint32_t dos_time,
                                       uint64_t size) {
  archive_.MemberPath = catalogue_path;
  // A name-only member runs through AddFile with InArchive false so that it gets a record and name
  // words like a disk file; afterwards InArchive is set back to true.
  if (real_path.empty()) {
    // A name-only member is catalogued like a file outside the archive, under its path.
    archive_.InArchive = false;
    AddFile(std::string(), catalogue_path, dos_time, size, true);
    archive_.InArchive = true;
  } else {
    archive_.InArchive = true;
    AddFile(real_path, catalogue_path, dos_time, size, false);
  }
}

int32_t TIndexerCreator::AddRecord(const std::string& path, uint32_t dos_time, uint64_t size,
                                   char flag) {
  std::string record;
  // Only the flag '1' marks a record as carrying stored text.
  DocumentRecord::EncodeTo(record, path, dos_time, size, flag == '1');
  CurrentDocument = writer_.AddDocument(record);
  return CurrentDocument;
}

void TIndexerCreator::AddNameWords(std::string_view path) {
  // The guard clears the name flags even when parsing throws, and drops a directory cache whose
  // recording was cut off.
  struct Guard {
    TIndexerCreator* self;
    ~Guard() {
      self->name_words_ = self->directory_words_ = false;
      if (self->recording_directory_) {  // an interrupted parse leaves no partial cache
        self->recording_directory_ = false;
        self->directory_cached_ = false;
      }
    }
  } guard{this};
  name_words_ = true;
  const std::string_view name = FileNameOf(path);
  // The whole file name is filed as one word before the tokenizer splits it into parts.
  AddWord(name, 0);
  std::string text(name);
  text.push_back('\x01');
  parser_.ParseName(text);

  directory_words_ = true;
  size_t cut = path.size() - name.size();  // the directory with its trailing backslash
  // Without the trailing backslash, except for the root of a volume ("\" or "X:\").
  if (cut > 1 && !(cut == 3 && path[1] == ':')) --cut;
  const std::string_view directory = path.substr(0, cut);
  // The files of one folder come one after another and share their directory words: the
  // word numbers of the last directory are kept and only its postings are added again.
  if (directory_cached_ && directory == cached_directory_) {
    // Example: directory kind 101 and document 5 give the posting value 0x65000005.
    const uint32_t value =
        kDirectoryWord << 24 | (static_cast<uint32_t>(CurrentDocument) & 0xFFFFFF);
    for (const int32_t number : directory_numbers_) {
      const int32_t added = writer_.AddPosting(number, value);
      if (slow_medium_ && added % pump_every_ == 0) sched_yield();
    }
    // WordCount is set to its value after the directory parse, so the content positions of this
    // file follow as if the directory had been parsed again.
    parser_.WordCount = directory_word_count_;
    return;
  }
  directory_cached_ = false;
  directory_numbers_.clear();
  recording_directory_ = true;
  text.assign(directory);
  text.push_back('\x01');
  parser_.ParseName(text);
  recording_directory_ = false;
  cached_directory_.assign(directory);
  directory_word_count_ = parser_.WordCount;
  directory_cached_ = true;
}

void TIndexerCreator::AddWord(std::string_view word, int32_t position) {
  if (word.empty()) return;
  uint32_t kind;
  if (name_words_) {
    kind = directory_words_ ? kDirectoryWord : kFileNameWord;
  } else {
    // Name words skip the tokenizer's word filter; content words must pass it.
    if (!parser_.AcceptWord(word, NumberFilter)) return;
    // A position outside 0..99 is clamped: 250 is filed as 99, since kinds 100 and 101 belong to
    // name words.
    kind = static_cast<uint32_t>(std::clamp(position, 0, 99));
  }
  const int32_t number = writer_.AddWord(word);
  const uint32_t value = kind << 24 | (static_cast<uint32_t>(CurrentDocument) & 0xFFFFFF);
  const int32_t added = writer_.AddPosting(number, value);
  // Word numbers are kept only while the directory is parsed, for the replay of the next files of
  // the same folder.
  if (recording_directory_) directory_numbers_.push_back(number);
  // The count returned by AddPosting paces the yields, e.g. every 10th posting on a slow medium.
  if (slow_medium_ && added % pump_every_ == 0) sched_yield();
}

void TIndexerCreator::StoreDescription(std::string_view text) {
  writer_.AddDescription(CurrentDocument, text);
}

void TIndexerCreator::AddMailWords() {
  if (!parser_.Settings.EXTRACT_EMAILS || parser_.MailList.empty()) return;
  try {
    std::string_view list = parser_.MailList;
    if (!list.empty() && list.front() == ';') list.remove_prefix(1);
    // The divisor is at least 1; example: WordCount 40 and divisor 10 give the next address the
    // position 41 / 10 = 4.
    const int32_t divisor = std::max(1, parser_.Settings.PositionDivisor);
    // At most 10000 addresses are indexed; an empty item ends the list.
    for (int item = 0; item < 10000 && !list.empty(); ++item) {
      const size_t end = list.find(';');
      const std::string_view address = list.substr(0, end);
      if (address.empty()) break;
      ++parser_.WordCount;
      AddWord(address, parser_.WordCount / divisor);
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 1);
    }
  } catch (const std::exception&) {
    // The list is filed even when its words could not all be added.
  }
  writer_.AddMailList(CurrentDocument, parser_.MailList);
}

void TIndexerCreator::AddThumbnail(std::string_view jpeg) {
  writer_.AddThumbnail(CurrentDocument, jpeg);
}

bool TIndexerCreator::IsIndexedType(std::string_view path) const {
  const std::string ext = ExtensionOf(path);
  if (ext.empty()) {
    const std::string name = LowerText1250(FileNameOf(path));
    return name == "readme" || name == "install" || ReadUntypedText;
  }
  bool indexed = IndexedExtensions.find(ext) != std::string::npos || ext == ".txx;" ||
                 ext == ".cda;" || (AddImages && kImageTypes.find(ext) != std::string_view::npos);
  // An archive inside an archive is not opened, except within a .tar unpacked from a gzip file.
  if (indexed && archive_.InArchive && archive_.TarInGzPath.empty() &&
      kArchiveTypes.find(ext) != std::string_view::npos)
    indexed = false;
  return indexed;
}

bool TIndexerCreator::HasStoredText(std::string_view ext) {
  return !ext.empty() && kStoredTextTypes.find(ext) != std::string_view::npos;
}

void TIndexerCreator::SaveIndex() {
  writer_.Save(Header, Counts());
}

TIndexCounts TIndexerCreator::Counts() const {
  TIndexCounts counts;
  counts.FilesCount = files_count_;
  counts.TotalFiles = total_files_;
  counts.TotalSize = total_size_;
  counts.IndexedSize = indexed_size_;
  return counts;
}

void TIndexerCreator::ShowProgress(const std::string& text) {
  // The text is guarded because Progress copies it from another thread.
  std::lock_guard<std::mutex> guard(text_mutex_);
  current_file_ = text;
}

void TIndexerCreator::ShowProcessing(const std::string& path) {
  ShowProgress(path + " (processing...)");
  WaitWhilePaused();
}

TIndexerProgress TIndexerCreator::Progress() const {
  TIndexerProgress p;
  p.TotalFiles = total_files_;
  p.FilesCount = files_count_;
  p.WordsAdded = writer_.PostingsAdded();
  p.ScannedSize = scanned_size_;
  p.DocumentsSize = documents_size_;
  p.IndexedSize = indexed_size_;
  p.TotalSize = total_size_;
  p.Saving = writer_.Saving();
  p.Paused = paused_;
  // The counters are atomics read without the lock; only the file text needs the mutex.
  std::lock_guard<std::mutex> guard(text_mutex_);
  p.CurrentFile = current_file_;
  return p;
}

std::string TIndexerCreator::StopReason() const {
  std::lock_guard<std::mutex> guard(text_mutex_);
  return stop_reason_;
}

void TIndexerCreator::StopWithReason(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(text_mutex_);
    stop_reason_ = reason;
  }
  stop_requested_ = true;
}

void TIndexerCreator::Log(std::string_view message) {
  if (log_path_.empty()) return;
  // The log is opened in append mode for each line and closed at once, so nothing stays open
  // between files.
  std::FILE* f = std::fopen(log_path_.c_str(), "ab");
  if (f == nullptr) return;  // the log is best effort
  const std::string line = TDateTime::Now().Format() + "    " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void TIndexerCreator::EmptyTemp() {
  // Both folders must be known before TEMP is cleaned; temp_used_ is cleared either way.
  if (!temp_dir_.empty() && !temp_root_.empty()) CleanTempFolder(temp_dir_, temp_root_, true);
  temp_used_ = false;
}

}  // namespace varnolis
