// The archive handlers against a recording sink in place of the driver: what they hand back
// through TContentSink, and that they leave the run's archive state as they found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "indexer/handlers/u_ContentSink.h"
#include "indexer/handlers/u_FileHandler.h"
#include "indexer/u_txtParser.h"
#include "platform/CatalogPath.h"
#include "storage/u_DocumentRecord.h"
#include "support/test_support.h"

namespace varnolis {
namespace {

using test::Fixture;

// One member handed back by a handler.
struct TMemberCall {
  bool extracted = false;  // came with a readable copy
  bool copy_readable = false;
  uint64_t size = 0;
  bool in_archive = false;  // the archive scope was open at the call
};

// Records what the handler produces; archive members are recorded, never indexed.
class TRecordingSink final : public TContentSink, public TIndexContext {
 public:
  explicit TRecordingSink(std::string temp_dir) : temp_(std::move(temp_dir)) {}

  TTxtParser& Words() override { return parser_; }
  void StoreDescription(std::string_view text) override { descriptions += std::string(text); }
  void AddMailWords() override {}
  void AddThumbnail(std::string_view) override {}
  TArchiveState EnterArchive() override {
    ++open_scopes;
    TArchiveState saved{in_archive_, member_path_};
    in_archive_ = true;
    return saved;
  }
  void LeaveArchive(const TArchiveState& saved) override {
    --open_scopes;
    in_archive_ = saved.InArchive;
    member_path_ = saved.MemberPath;
  }
  void AddArchiveMember(const std::string& real_path, const std::string& catalogue_path, uint32_t,
                        uint64_t size) override {
    TMemberCall& call = members[catalogue_path];
    call.extracted = !real_path.empty();
    call.copy_readable = call.extracted && std::filesystem::is_regular_file(real_path);
    call.size = size;
    call.in_archive = in_archive_;
  }
  void SetTarInGzPath(std::string path) override { tar_in_gz_ = std::move(path); }
  TConverterPool& StartConverterPool(TConverterPool::TSettings) override {
    throw std::logic_error("archives start no converters");
  }
  void StopWithReason(const std::string&) override {}
  void MarkTempUsed() override {}
  void ShowProcessing(const std::string&) override {}
  void Log(std::string_view) override {}

  bool StoreFileInfo() const override { return true; }
  bool StopRequested() const override { return false; }
  const TTxtParserSettings& WordSettings() const override { return parser_.Settings; }
  const std::string& TempDir() const override { return temp_; }
  const std::string& ProgramHome() const override { return temp_; }
  int32_t ThumbWidth() const override { return 100; }
  int32_t ThumbHeight() const override { return 100; }
  int32_t MinImageWidth() const override { return 0; }
  int32_t MinImageHeight() const override { return 0; }
  int JpegQuality() const override { return 50; }
  const std::string& DocumentCodePage() const override { return temp_; }
  int32_t ConverterTimeoutMs() const override { return 1000; }
  const std::string& ConverterFolder() const override { return temp_; }
  int32_t ConverterProcesses() const override { return 1; }
  TConverterPool* ConverterPool() const override { return nullptr; }
  void ForEachUpcomingFile(
      size_t, const std::function<bool(const std::string&, THandlerClass)>&) const override {}
  bool InArchive() const override { return in_archive_; }
  const std::string& MemberPath() const override { return member_path_; }
  const std::string& TarInGzPath() const override { return tar_in_gz_; }
  // Text and tar members are extracted; everything else is catalogued by name.
  bool IsIndexedType(std::string_view path) const override {
    return path.ends_with(".txt") || path.ends_with(".tar");
  }

  std::map<std::string, TMemberCall> members;  // by catalogue path
  std::string descriptions;
  int open_scopes = 0;

 private:
  TTxtParser parser_;
  std::string temp_;
  bool in_archive_ = false;
  std::string member_path_;
  std::string tar_in_gz_;
};

TEST(ContentSink, ArchiveMembersComeBackThroughTheSinkInsideAClosedScope) {
  struct TCase {
    const char* fixture;
    const char* ext;
    THandlerClass handler_class;
    std::map<std::string, bool> members;  // inner path -> extracted
  };
  const TCase cases[] = {
      {"archives/docs.zip",
       ".zip;",
       THandlerClass::kZipArchive,
       {{"docs\\readme.txt", true}, {"logo.bmp", false}, {"inner.zip", false}}},
      // The .tar of a .tgz comes back extracted; the tar handler then sees it as a new file.
      {"archives/x.tgz", ".tgz;", THandlerClass::kGzipArchive, {{"x.tar", true}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    test::TempDir temp;
    TRecordingSink sink(temp.path().string() + "/");
    const std::string real_path = Fixture(c.fixture).string();
    const TFileHandler* handler = HandlerFor(c.handler_class);
    ASSERT_NE(handler, nullptr);
    handler->Index(sink, sink, real_path, c.ext);

    const std::string base =
        platform::EncodeCatalogPath(real_path) + std::string(kArchiveMemberMark);
    std::map<std::string, bool> seen;
    for (const auto& [path, call] : sink.members) {
      ASSERT_TRUE(path.starts_with(base)) << path;
      seen[path.substr(base.size())] = call.extracted;
      EXPECT_TRUE(call.in_archive) << path;
      EXPECT_EQ(call.copy_readable, call.extracted) << path;
    }
    EXPECT_EQ(seen, c.members);
    EXPECT_EQ(sink.open_scopes, 0);
    EXPECT_FALSE(sink.InArchive());
    EXPECT_EQ(sink.TarInGzPath(), "");
  }
}

}  // namespace
}  // namespace varnolis
