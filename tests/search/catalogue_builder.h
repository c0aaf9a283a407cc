// Builds small disk indexes with the storage writers, for the search and export tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "storage/U_SimpleIndexerCreator.h"
#include "storage/u_DateTime.h"
#include "storage/u_DoubleIndexerCreator.h"
#include "storage/u_ImageCreator.h"
#include "storage/u_IndexCodec.h"
#include "storage/u_IndexInfo.h"
#include "storage/u_WordListCreator.h"

namespace varnolis::test {

struct TestFile {
  std::string path;                                  // catalogue path, Windows-1250
  uint32_t size = 0;                                 // bytes
  TDateTime date{2003, 2, 1, 10, 0, 0};              // file time
  std::vector<std::string> names;                    // file-name words (source 100)
  std::vector<std::string> dirs;                     // directory words (source 101)
  std::vector<std::pair<std::string, int>> content;  // content words with their rank
  char flag = '0';                                   // stored-text flag
  std::string emails;                                // e-mail payload (";a@b.cz;c@d.cz")
};

// One disk folder: add files, then Save.
class DiskBuilder {
 public:
  // `folder` ends with '/' and exists.
  DiskBuilder(std::string folder, std::string name, std::string medium = "Fixed Disk")
      : folder_(std::move(folder)), name_(std::move(name)), medium_(std::move(medium)) {
    docs_.SetFile(folder_ + "DOC_PLX.IDX", 3);
    words_.SetFile(folder_ + "KW_PLX.IDX", 3);
    postings_.SetFile(folder_ + "IDX_PLX.IDX", 4);
    images_.SetFile(folder_ + "IDX_IMG.IDX", 4);
  }

  int32_t Add(const TestFile& f) {
    const int32_t doc =
        docs_.AddDocument(f.path + "*" + IntToCode6(static_cast<int32_t>(f.date.ToDos())) +
                          IntToCode6(static_cast<int32_t>(f.size)) + f.flag);
    for (const auto& [word, rank] : f.content)
      postings_.AddPosting(words_.AddWord(word),
                           static_cast<uint32_t>(rank) << 24 | static_cast<uint32_t>(doc));
    for (const std::string& w : f.names)
      postings_.AddPosting(words_.AddWord(w), 100u << 24 | static_cast<uint32_t>(doc));
    for (const std::string& w : f.dirs)
      postings_.AddPosting(words_.AddWord(w), 101u << 24 | static_cast<uint32_t>(doc));
    if (!f.emails.empty()) images_.AddText(doc, f.emails);
    ++count_;
    return doc;
  }

  void Save() {
    docs_.Save();
    words_.Save();
    postings_.Save();
    TIndexInfo info;
    info.IndexName = name_;
    info.MediumType = medium_;
    info.RootDir = "\\";
    info.TotalFilesCount = count_;
    SaveIndexInfo(folder_ + "INDEX.IDX", info);
    ReadIndexBlock(std::string(), 0, 0);
  }

 private:
  std::string folder_, name_, medium_;  // where, the IndexName, the MediumType
  TSimpleIndexerCreator docs_;
  TWordListCreator words_;
  TDoubleIndexerCreator postings_;
  TImageCreator images_;
  int32_t count_ = 0;
};

}  // namespace varnolis::test
