// The handlers of the types read through converter libraries: PDF documents (pdf2text.so),
// office documents (dorothy.so), help files (whelp.so) and DVD information (dvdv.so).
//
// A converter runs in the runner varnolis-convert, a process of its own that serves many files
// (u_ConverterPool.h); a few runners convert the walk's next files ahead while the driver adds
// the words of each file in walk order. A converter that crashes, hangs past the driver's
// ConverterTimeoutMs or ends with a non-zero status costs only that call (a crashed or killed
// runner is replaced): the scan log gets one line naming the file, and the file keeps its
// record and name words. After kFailuresBeforeRest crashes and time-outs in a row a library
// rests for a few files (each logged), a pause that doubles while the failures go on. The
// converter writes its text to a file in its runner's folder below the driver's TempDir
// (report.pdf -> report.txx; "help_temp.txt" for help and DVD files), which is read and
// deleted afterwards whatever happened.
//
// Libraries are looked up in the DLL/ folder of the program home, then in the DLL/ folder
// beside the running executable, where the runner is too (the driver's ConverterFolder names
// another folder for both). A missing library gives no words and no description; the
// office handler still reads the document's raw bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/handlers/u_AudioHandlers.h"
#include "indexer/handlers/u_ConverterPool.h"
#include "indexer/handlers/u_FileHandler.h"

namespace varnolis {

// The converter library `file_name` ("pdf2text.so"): home/DLL/ first, then
// program_folder/DLL/. Empty when neither holds a readable file.
std::string FindConverterLibrary(const std::string& home, const std::string& program_folder,
                                 std::string_view file_name);

// The output file of a converter for a source: `temp_dir` + the source's file name with its
// last three characters replaced by "txx" (report.pdf -> report.txx).
std::string ConverterOutputName(const std::string& temp_dir, const std::string& source);

// The PDF description from the converter's property list (fields 2..7: title, comment,
// keywords, author, creator, producer), labels through the translator; empty fields add
// nothing.
std::string PdfDescription(std::string_view info);

// Replaces the translator of the description labels ("Title", "Comment", "Author"); until the
// language module installs one, the English labels are used.
void SetConverterLabelTranslator(TLabelTranslator translator);

class TPdfHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

class TOfficeDocHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

class THelpFileHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

class TDvdInfoHandler : public TFileHandler {
 public:
  void Index(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
             std::string_view ext) const override;
};

}  // namespace varnolis
