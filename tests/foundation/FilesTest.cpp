/*
 * Runs whole-file reads and writes, size-limited reads and folder creation against a real
 * temporary directory, then checks UTF-16/UTF-8 conversion and how environment variables map to
 * standard folders. The file tests share a fixture that makes a fresh folder before a test and
 * deletes it afterwards, so a directory listing shows exactly what the test left behind. The
 * file-size limit, the signal handling and the environment belong to the whole process, so the
 * tests that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StandardFolders.h"
#include "platform/foundation/TextEncoding.h"

using namespace foundation;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/foundation-files-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FilesTest, WritesAndReadsWholeFilesBothWays) {
  for (auto mode : {FileIO::WriteMode::InPlace, FileIO::WriteMode::Atomic}) {
    // The explicit length keeps the embedded NUL; built from the literal alone, the string would
    // stop after "a".
    std::string bytes("a\0b\nc", 5);
    ASSERT_TRUE(FileIO::writeFile(path("f"), bytes, mode, nullptr));
    EXPECT_EQ(*FileIO::readFile(path("f"), nullptr), bytes);
  }
  // The mode is set after the file exists, so it survives the next write only if the atomic path
  // carries it over to the replacement file.
  chmod(path("f").c_str(), 0640);
  ASSERT_TRUE(FileIO::writeFile(path("f"), "new", FileIO::WriteMode::Atomic, nullptr));
  struct stat st;
  stat(path("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "an atomic write keeps the file's permissions";
  EXPECT_EQ(*FileIO::contentsOfDirectory(dir_, nullptr), std::vector<std::string>{"f"}) << "no temporary file is left";

  Ref<Error> error;
  EXPECT_FALSE(FileIO::readFile(path("missing"), &error));
  EXPECT_NE(error->localizedDescription().find("missing"), std::string::npos);
  // Missing parent folders are an error here; writing does not create them.
  EXPECT_FALSE(FileIO::writeFile(path("no/such/folder"), "x", FileIO::WriteMode::Atomic, &error));
}

// A write that fails part-way (here: the file-size limit) must leave the old
// contents when atomic; in place it would have cut them.
TEST_F(FilesTest, FailedAtomicWriteKeepsOldFile) {
  ASSERT_TRUE(FileIO::writeFile(path("doc"), "old contents", FileIO::WriteMode::InPlace, nullptr));
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the code under test can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again. Four bytes is far below the 4096
  // to be written, so the temporary file cannot be completed.
  small.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &small);
  Ref<Error> error;
  bool atomicOK = FileIO::writeFile(path("doc"), std::string(4096, 'n'), FileIO::WriteMode::Atomic, &error);
  // Restored before any expectation runs, since the limit would also cut output that the test
  // runner writes to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(atomicOK);
  ASSERT_TRUE(error);
  EXPECT_EQ(*FileIO::readFile(path("doc"), nullptr), "old contents");
  EXPECT_EQ(*FileIO::contentsOfDirectory(dir_, nullptr), std::vector<std::string>{"doc"});
}

TEST_F(FilesTest, BoundedReadTakesOnlySmallRegularFiles) {
  ASSERT_TRUE(FileIO::writeFile(path("small"), "12345678", FileIO::WriteMode::InPlace, nullptr));
  ASSERT_TRUE(FileIO::writeFile(path("empty"), "", FileIO::WriteMode::InPlace, nullptr));
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // carelessly would hang this test.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // The limit is inclusive: 8 bytes pass with a limit of 8, and the same file fails below with a
  // limit of 7.
  EXPECT_EQ(FileIO::readRegularFile(path("small"), 8, nullptr).value_or("?"), "12345678");
  EXPECT_EQ(FileIO::readRegularFile(path("empty"), 0, nullptr).value_or("?"), "");
  struct Case {
    std::string file;
    size_t limit;
    int64_t code;
  };
  // /dev/zero can be read without end and reports no useful size, so it has to be turned away by
  // file type, not by length.
  for (const Case& c : {Case{path("small"), 7, kFileReadTooLargeError}, Case{dir_, 100, kFileReadUnknownError},
                        Case{path("fifo"), 100, kFileReadUnknownError}, Case{"/dev/zero", 100, kFileReadUnknownError},
                        Case{path("missing"), 100, kFileNoSuchFileError}}) {
    Ref<Error> error;
    EXPECT_FALSE(FileIO::readRegularFile(c.file, c.limit, &error)) << c.file;
    ASSERT_TRUE(error) << c.file;
    EXPECT_EQ(error->code(), c.code) << c.file << ": " << error->localizedDescription();
  }
}

TEST_F(FilesTest, MakesFoldersWithIntermediates) {
  std::string deep = path("a/b/c");
  EXPECT_TRUE(FileIO::createDirectory(deep, true, nullptr));
  EXPECT_TRUE(FileIO::createDirectory(deep, true, nullptr)) << "an existing folder is success";
  bool isDir = false;
  EXPECT_TRUE(FileIO::fileExists(deep, &isDir) && isDir);
  // The parent "x" does not exist, and without intermediates only the last component may be
  // created.
  EXPECT_FALSE(FileIO::createDirectory(path("x/y"), false, nullptr));
}

TEST(TextEncoding, ConvertsUTF16PathsAndRejectsBadSurrogates) {
  // The emoji is a surrogate pair in UTF-16 and four bytes in UTF-8, while U+00E9 is one unit and
  // two bytes, so both widths are covered in each direction.
  auto ok = TextEncoding::utf8FromUTF16(u"/tmp/caf\u00e9/\U0001F600.cascor", nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80.cascor");
  EXPECT_EQ(*TextEncoding::utf16FromUTF8(*ok, nullptr), u"/tmp/caf\u00e9/\U0001F600.cascor");
  // In order: a high surrogate at the end of the text, a low one with no high before it, and a
  // high one followed by an ordinary unit.
  const std::u16string bad[] = {std::u16string(1, char16_t(0xD800)), u"a" + std::u16string(1, char16_t(0xDC00)),
                                std::u16string{char16_t(0xD800), u'x'}};
  for (const auto& units : bad) {
    Ref<Error> error;
    EXPECT_FALSE(TextEncoding::utf8FromUTF16(units, &error));
    EXPECT_TRUE(error);
  }
  // C0 AF is a two-byte form of "/", ED A0 80 encodes U+D800, F4 90 80 80 encodes U+110000, and E2
  // 82 lacks its third byte.
  for (const char* text : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
    EXPECT_FALSE(TextEncoding::isValidUTF8(text)) << "overlong, surrogate, too large, truncated";
}

// Sets a variable, or unsets it when the value is null, and restores the earlier state on
// destruction. Only the name pointer is kept, so the name must outlive the object; nested uses
// undo correctly because locals are destroyed in reverse order.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate what getenv returned. The flag tells
    // an unset variable from one set to an empty string.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(StandardFolders, MapsToXDGFoldersOrTheTestRoot) {
  ScopedEnv root("CASCOR_FOLDER_ROOT", nullptr);
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(StandardFolders::userApplicationSupportFolder(), "/home/someone/.local/share");
    EXPECT_EQ(StandardFolders::localLibraryFolder(), "/usr/local/share");
  }
  {
    // A relative XDG path is ignored, so the result falls back to the folder under HOME.
    ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(StandardFolders::userLibraryFolder(), "/home/someone/.local/share");
  }
  ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(StandardFolders::applicationSupportFolders(), (std::vector<std::string>{"/data", "/usr/local/share"}));
  // Wins over XDG_DATA_HOME, which is still "/data" here. It is destroyed before the outer guard
  // on the same variable, so the original value comes back last.
  ScopedEnv moved("CASCOR_FOLDER_ROOT", "/t");
  EXPECT_EQ(StandardFolders::libraryFolders(), (std::vector<std::string>{"/t/user", "/t/local"}));
  EXPECT_EQ(StandardFolders::userConfigFolder(), "/t/config");
}

}  // namespace
