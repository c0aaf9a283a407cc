#include "indexer/handlers/u_ConverterHandlers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>

#include "convert/convert_exit.h"
#include "indexer/handlers/u_ContentSink.h"
#include "indexer/u_txtParser.h"
#include "platform/CatalogPath.h"
#include "platform/ProgramHome.h"
#include "platform/TextCodec.h"
#include "storage/u_CodePage.h"

namespace varnolis {

namespace {

std::atomic<TLabelTranslator> label_translator{nullptr};  // installed translator, or none

std::string Label(std::string_view english) {
  const TLabelTranslator translate = label_translator.load();
  return translate ? translate(english) : std::string(english);
}

// Where the runner and the second DLL/ folder are: the run's choice, else our own folder.
std::string ConverterFolder(const TIndexContext& context) {
  if (!context.ConverterFolder().empty()) return context.ConverterFolder();
  const std::string folder = platform::ExecutableFolder();
  return folder.empty() ? std::string(".") : folder;
}

// The catalogue path of the file being handled (an archive member's own path).
std::string CataloguePath(const TIndexContext& context, const std::string& real_path) {
  return context.InArchive() ? context.MemberPath() : platform::EncodeCatalogPath(real_path);
}

// 5 x MaxWordsCount, the word bound handed to the converters.
std::string ConverterWordBound(const TIndexContext& context) {
  const int64_t bound = int64_t{5} * context.WordSettings().MaxWordsCount;
  return std::to_string(std::clamp<int64_t>(bound, INT_MIN, INT_MAX));
}

size_t Limit(int32_t value) {
  return static_cast<size_t>(std::max<int32_t>(0, value));
}

// One line for the scan log about a converter that did not end normally.
std::string Outcome(const TConverterRun& run, int timeout_ms) {
  switch (run.Outcome) {
    case TConverterOutcome::kCrashed: {
      const char* name = ::strsignal(run.Signal);
      return "crashed (signal " + std::to_string(run.Signal) +
             (name ? std::string(", ") + name : "") + ")";
    }
    case TConverterOutcome::kTimedOut:
      return "did not finish within " +
             (timeout_ms % 1000 == 0 ? std::to_string(timeout_ms / 1000) + " s"
                                     : std::to_string(timeout_ms) + " ms") +
             " and was stopped";
    case TConverterOutcome::kNotStarted:
      return "could not start the converter runner";
    default: {
      // The runner's exit codes (convert_exit.h) say what went wrong in words.
      std::string line;
      switch (static_cast<TConvertExit>(run.ExitStatus)) {
        case TConvertExit::kFailed:
          line = "the converter reported a failure (exit status 1)";
          break;
        case TConvertExit::kNoLibrary:
          line = "the converter library could not be loaded (exit status 3)";
          break;
        case TConvertExit::kNoEntry:
          line = "the converter library lacks its entry point (exit status 4)";
          break;
        default:
          line = "failed (exit status " + std::to_string(run.ExitStatus) + ")";
          break;
      }
      const std::string first = TrimBlanks(run.Errors.substr(0, run.Errors.find('\n')));
      if (!first.empty()) line += ": " + first;
      return line;
    }
  }
}

// What the shared frame of the converter handlers produced.
struct TConversion {
  bool Ran = false;        // the library exists, so the converter was called
  bool HasOutput = false;  // the output file existed after a normal end
  std::string Text;        // its first MaxReadBytes bytes
  std::string Info;        // the runner's standard output up to its first zero byte
};

// Files of the walk looked at for conversions to start ahead: enough to find a few converter
// files among other types.
constexpr size_t kLookAheadFiles = 32;

// The converter runners of the run, started with its first conversion. One per core: the
// driver's own thread mostly waits for them on trees of converted files.
TConverterPool& Pool(TContentSink& sink, const TIndexContext& context) {
  if (TConverterPool* pool = context.ConverterPool()) return *pool;
  TConverterPool::TSettings settings;
  settings.Runner = ConverterFolder(context) + "/varnolis-convert";
  settings.TempDir = context.TempDir();
  settings.Processes =
      context.ConverterProcesses() > 0
          ? context.ConverterProcesses()
          : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  settings.MaxRead = context.WordSettings().MaxReadBytes;
  // Text past MaxReadBytes is never read: the limit only keeps a runaway converter from
  // filling the disk, far above what the word bound lets a converter write.
  settings.MaxOutput = std::max<int64_t>(int64_t{64} << 20, 4 * settings.MaxRead);
  settings.TimeoutMs = context.ConverterTimeoutMs();
  // The run sets the stop test: the runners outlive this call.
  return sink.StartConverterPool(std::move(settings));
}

// The conversion the handler of `handler_class` asks for `real_path`; false when the class
// has no converter or its library is missing. `library_name` receives the library's file name.
bool JobFor(TContentSink& sink, const TIndexContext& context, THandlerClass handler_class,
            const std::string& real_path, TConverterJob& job, std::string_view& library_name) {
  const std::string output = ConverterOutputName("", real_path);
  switch (handler_class) {
    case THandlerClass::kPdf:
      library_name = "pdf2text.so";
      job.Entry = "pdf2text_Ehe";
      job.OutputName = output;
      job.Arguments = {"2", ConverterWordBound(context), "10000"};
      break;
    case THandlerClass::kOfficeDoc:
      library_name = "dorothy.so";
      job.Entry = "doc2txt";
      job.OutputName = output;
      job.Arguments = {context.DocumentCodePage(), context.DocumentCodePage(),
                       ConverterWordBound(context), "0"};
      break;
    case THandlerClass::kHelpFile:
      library_name = "whelp.so";
      job.Entry = "ExportTxt";
      job.OutputName = "help_temp.txt";
      job.Arguments = {ConverterWordBound(context), "0"};
      break;
    case THandlerClass::kDvdInfo:
      library_name = "dvdv.so";
      job.Entry = "getDVDVideoInfo";
      job.OutputName = "help_temp.txt";
      job.Arguments.clear();
      break;
    default:
      return false;
  }
  job.Library = Pool(sink, context).Library(library_name, [&context, library_name] {
    return FindConverterLibrary(context.ProgramHome(), ConverterFolder(context), library_name);
  });
  job.Source = real_path;
  return !job.Library.empty();
}

// The shared frame: finds the library, shows the file as being processed, takes the
// conversion from the runners (starting the walk's next ones ahead), logs an abnormal end
// and returns the start of the output.
TConversion Convert(TContentSink& sink, const TIndexContext& context, const std::string& real_path,
                    THandlerClass handler_class) {
  TConversion result;
  TConverterJob job;
  std::string_view library_name;
  if (!JobFor(sink, context, handler_class, real_path, job, library_name)) return result;
  result.Ran = true;
  const std::string cat_path = CataloguePath(context, real_path);
  sink.ShowProcessing(cat_path);
  if (context.StopRequested()) return result;

  TConverterPool& pool = Pool(sink, context);
  const std::string log_prefix =
      "CONVERTER " + std::string(library_name) + " on " + platform::Cp1250ToUtf8(cat_path) + ": ";
  // Decided in walk order, so that the index does not depend on the number of runners.
  if (pool.Resting(job.Library)) {
    sink.Log(log_prefix + "not converted: the converter crashed or hung on " +
             std::to_string(pool.Failures(job.Library)) + " files in a row");
    return result;
  }
  std::vector<TConverterJob> upcoming;
  if (!context.InArchive()) {
    const auto visit = [&](const std::string& path, THandlerClass next_class) {
      if (upcoming.size() >= pool.Depth()) return false;  // as many as the pool starts
      TConverterJob next;
      std::string_view next_library;
      // A library that just failed converts nothing ahead until it works again.
      if (JobFor(sink, context, next_class, path, next, next_library) &&
          pool.Failures(next.Library) == 0)
        upcoming.push_back(std::move(next));
      return true;
    };
    context.ForEachUpcomingFile(kLookAheadFiles, visit);
  }
  TConverterResult converted = pool.Convert(job, context.InArchive() ? nullptr : &upcoming);
  const TConverterRun& run = converted.Run;
  pool.Note(job.Library, run.Outcome);
  if (run.Outcome != TConverterOutcome::kFinished && run.Outcome != TConverterOutcome::kStopped)
    sink.Log(log_prefix + Outcome(run, context.ConverterTimeoutMs()));

  // A converter that ended by itself, even with a failure, may have written text; one that
  // crashed or was killed left it cut at an unknown point, so only the record and the name
  // words remain.
  if (run.Outcome != TConverterOutcome::kFinished && run.Outcome != TConverterOutcome::kFailed)
    return result;
  result.HasOutput = converted.HasOutput;
  result.Text = std::move(converted.Text);
  result.Info = run.Output.substr(0, run.Output.find('\0'));
  return result;
}

// Parses a converter's text (with the closing 0x01) and files its e-mail words.
void ParseContent(TContentSink& sink, std::string text) {
  text.push_back('\x01');
  sink.Words().ParseText(text);
  sink.AddMailWords();
}

void StoreCut(TContentSink& sink, std::string_view text, size_t limit) {
  const std::string_view description = text.substr(0, limit);
  if (!description.empty()) sink.StoreDescription(description);
}

// Sets the word filter's binary mode for the raw pass and clears it again, also on
// exceptions.
class TBinaryText {
 public:
  explicit TBinaryText(TTxtParser& parser) : parser_(parser) { parser_.Settings.BinaryText = true; }
  ~TBinaryText() { parser_.Settings.BinaryText = false; }
  TBinaryText(const TBinaryText&) = delete;
  TBinaryText& operator=(const TBinaryText&) = delete;

 private:
  TTxtParser& parser_;  // the tokenizer whose mode is set
};

// The office document's own bytes: pairs of zero bytes become 0x01 (UTF-16 text keeps its
// word breaks), the remaining zero bytes go, and the binary-mode word filter sorts out
// what looks like words.
void IndexRawDocument(TContentSink& sink, const std::string& real_path) {
  TTxtParser& parser = sink.Words();
  const std::string raw = parser.ReadLimited(real_path);
  std::string text;
  text.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\0') {
      text.push_back(raw[i]);
    } else if (i + 1 < raw.size() && raw[i + 1] == '\0') {
      text.push_back('\x01');
      ++i;
    }
  }
  const TBinaryText binary(parser);
  ParseContent(sink, std::move(text));
}

}  // namespace

std::string FindConverterLibrary(const std::string& home, const std::string& program_folder,
                                 std::string_view file_name) {
  std::vector<std::string> candidates;
  if (!home.empty()) candidates.push_back(home + "/DLL/" + std::string(file_name));
  candidates.push_back(program_folder + "/DLL/" + std::string(file_name));
  // An installed program keeps them apart from bin/, in lib/varnolis/DLL.
  candidates.push_back(program_folder + "/../lib/varnolis/DLL/" + std::string(file_name));
  for (const std::string& candidate : candidates) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), R_OK) == 0)
      return candidate;
  }
  return std::string();
}

std::string ConverterOutputName(const std::string& temp_dir, const std::string& source) {
  const size_t slash = source.rfind('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  name.resize(name.size() >= 3 ? name.size() - 3 : 0);
  return temp_dir + name + "txx";
}

std::string PdfDescription(std::string_view info) {
  std::vector<std::string> fields;  // fields[0] is field 1, the PDF version
  for (size_t start = 0;;) {
    const size_t end = info.find('\x01', start);
    fields.push_back(TrimBlanks(info.substr(start, end - start)));
    if (end == std::string_view::npos || fields.size() == 7) break;
    start = end + 1;
  }
  fields.resize(7);
  std::string description;
  const auto line = [&description](const std::string& label, const std::string& value) {
    if (!value.empty()) description += label + value + "\n";
  };
  line(Label("Title") + ": ", fields[1]);
  line(Label("Comment") + ": ", fields[2]);
  line("Keywords: ", fields[3]);
  line(Label("Author") + ": ", fields[4]);
  line("", fields[5]);
  line("", fields[6]);
  return description;
}

void SetConverterLabelTranslator(TLabelTranslator translator) {
  label_translator = translator;
}

void TPdfHandler::Index(TContentSink& sink, const TIndexContext& context,
                        const std::string& real_path, std::string_view /*ext*/) const {
  const TConversion c = Convert(sink, context, real_path, THandlerClass::kPdf);
  if (!c.HasOutput && !(context.StoreFileInfo() && !c.Info.empty())) return;
  // The properties come first; a separator keeps the last one from running into the text.
  std::string text = c.Info;
  if (!text.empty() && text.back() != '\x01') text.push_back('\x01');
  ParseContent(sink, text + c.Text);
  if (context.StoreFileInfo() && !c.Info.empty()) {
    const std::string description = PdfDescription(c.Info);
    if (description.size() >= 9)
      StoreCut(sink, description, Limit(context.WordSettings().DescriptionLimit));
  }
}

void TOfficeDocHandler::Index(TContentSink& sink, const TIndexContext& context,
                              const std::string& real_path, std::string_view /*ext*/) const {
  const TConversion c = Convert(sink, context, real_path, THandlerClass::kOfficeDoc);
  if (c.HasOutput) {
    ParseContent(sink, c.Text);
    if (context.StoreFileInfo() && c.Text.size() > 50)
      StoreCut(sink, c.Text, 2 * Limit(context.WordSettings().DescriptionLimit));
  }
  if (c.Text.size() < 50 && !context.StopRequested()) IndexRawDocument(sink, real_path);
}

void THelpFileHandler::Index(TContentSink& sink, const TIndexContext& context,
                             const std::string& real_path, std::string_view /*ext*/) const {
  const TConversion c = Convert(sink, context, real_path, THandlerClass::kHelpFile);
  if (!c.HasOutput) return;
  ParseContent(sink, c.Text);
  if (context.StoreFileInfo())
    StoreCut(sink, c.Text, Limit(context.WordSettings().DescriptionLimit));
}

void TDvdInfoHandler::Index(TContentSink& sink, const TIndexContext& context,
                            const std::string& real_path, std::string_view /*ext*/) const {
  const TConversion c = Convert(sink, context, real_path, THandlerClass::kDvdInfo);
  if (!c.HasOutput) return;
  ParseContent(sink, c.Text);
  if (context.StoreFileInfo())
    StoreCut(sink, c.Text, 2 * Limit(context.WordSettings().DescriptionLimit));
}

}  // namespace varnolis
