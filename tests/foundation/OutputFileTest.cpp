// Output files: a failed write keeps the old file, special files are refused,
// links are followed and kept, a file in a folder that takes no new files is
// rewritten in place.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/OutputFile.h"

using namespace foundation;

namespace {

// Gives a test its own temporary folder, plus helpers to read a file back, list the folder and run
// code in a child process whose limits or user id may change for good.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/foundation-output-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    // Write permission comes back first, since a folder left read-only by a test would stop rm
    // from deleting what is inside it.
    std::system(("chmod -R u+w '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  // The placeholder makes an unreadable file show up as a failed comparison instead of
  // dereferencing an empty optional.
  std::string contents(const char* name) const { return FileIO::readFile(path(name), nullptr).value_or("<none>"); }
  std::vector<std::string> names() const { return *FileIO::contentsOfDirectory(dir_, nullptr); }

  // Runs `body` in a child process; its exit status (0 when it returned true).
  static int inChild(const std::function<bool()>& body) {
    pid_t pid = fork();
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so the
    // child does not repeat the runner's output. GoogleTest failures recorded in the child would
    // not reach the parent, which is why the body reports through its return value.
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, so a crash cannot pass for
    // status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string dir_;
};

std::string errorText(const Ref<Error>& error) { return error ? error->localizedDescription() : std::string(); }

// A good file first, then a write that the file-size limit stops part-way
// (as a full disk would), in a child so the limit stays there.
TEST_F(OutputFileTest, WriteStoppedByTheFileSizeLimitKeepsTheGoodFile) {
  const std::string good(100000, 'g');
  ASSERT_TRUE(FileIO::writeFile(path("out.png"), good, FileIO::WriteMode::Atomic, nullptr));
  int status = inChild([&] {
    // Without this the signal would kill the child before the write could return EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered as well and may not be raisable again, which does not matter
    // because the child exits right after.
    rlimit small{50000, 50000};
    setrlimit(RLIMIT_FSIZE, &small);
    auto file = OutputFile::open(path("out.png"), nullptr);
    if (!file) return false;
    // This offers 400000 bytes against a limit of 50000. The results of the single writes are not
    // looked at; the failure has to be remembered and reported by commit.
    for (int i = 0; i < 40; ++i) file->write(std::string(10000, 'b').data(), 10000);
    Ref<Error> error;
    bool committed = file->commit(&error);
    // The message must hold both the file name and the system's text for EFBIG, so a user learns
    // which file failed and why.
    return !committed && errorText(error).find("out.png") != std::string::npos &&
           errorText(error).find(std::strerror(EFBIG)) != std::string::npos;
  });
  EXPECT_EQ(status, 0) << "the write should fail with the path and the reason";
  EXPECT_EQ(contents("out.png"), good);
  EXPECT_EQ(names(), std::vector<std::string>{"out.png"}) << "no temporary file is left";
}

TEST_F(OutputFileTest, FileDroppedWithoutCommitLeavesTheOldOne) {
  // The inner scope destroys the output file without a commit, which must discard the 18 new bytes
  // along with any temporary file.
  ASSERT_TRUE(FileIO::writeFile(path("doc"), "old", FileIO::WriteMode::Atomic, nullptr));
  {
    auto file = OutputFile::open(path("doc"), nullptr);
    ASSERT_TRUE(file);
    file->write("new and unfinished", 18);
  }
  EXPECT_EQ(contents("doc"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"doc"});
}

TEST_F(OutputFileTest, DevicesFIFOsSocketsAndFoldersAreRefused) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path("sock").c_str());
  // Binding is enough to create the socket's entry in the folder; nothing needs to listen on it.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A link is judged by what it leads to, so this one must be refused as a device.
  ASSERT_EQ(symlink("/dev/null", path("null-link").c_str()), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  for (const Case& c : {Case{"/dev/null", "device"}, Case{path("null-link"), "device"}, Case{path("fifo"), "FIFO"},
                        Case{path("sock"), "socket"}, Case{path("folder"), "folder"}}) {
    Ref<Error> error;
    // Replacing by rename would swap a special file for a regular one, so the atomic mode has to
    // check the type first. The checks after the loop confirm that the null device and the FIFO
    // are still what they were.
    EXPECT_FALSE(FileIO::writeFile(c.path, "x", FileIO::WriteMode::Atomic, &error)) << c.path;
    EXPECT_NE(errorText(error).find(c.reason), std::string::npos) << c.path << ": " << errorText(error);
    EXPECT_FALSE(OutputFile::isWritableDestination(c.path, nullptr)) << c.path;
  }
  close(sock);
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the null device is still a device";
  ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A path that does not exist yet counts as writable when its folder accepts new files.
  EXPECT_TRUE(OutputFile::isWritableDestination(path("new-file"), nullptr));
}

TEST_F(OutputFileTest, LinksAreFollowedAndKept) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  ASSERT_TRUE(FileIO::writeFile(path("real/target.cascor"), "old", FileIO::WriteMode::InPlace, nullptr));
  chmod(path("real/target.cascor").c_str(), 0600);
  // A relative target is resolved from the folder holding the link, not from the working
  // directory, so resolving it wrongly would miss the file.
  ASSERT_EQ(symlink("real/target.cascor", path("relative").c_str()), 0);
  // Two hops: this absolute link leads to the relative one, which leads to the real file.
  ASSERT_EQ(symlink(path("relative").c_str(), path("absolute-to-link").c_str()), 0);
  // The target does not exist yet; writing through the link must create it there and leave the
  // link in place.
  ASSERT_EQ(symlink("real/not-yet.cascor", path("dangling").c_str()), 0);

  ASSERT_TRUE(FileIO::writeFile(path("absolute-to-link"), "new", FileIO::WriteMode::Atomic, nullptr));
  struct stat st {};
  // lstat examines the link itself, where stat would follow it and hide that the link had been
  // replaced by a regular file.
  ASSERT_EQ(lstat(path("relative").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(path("absolute-to-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents("real/target.cascor"), "new");
  ASSERT_EQ(stat(path("real/target.cascor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(FileIO::writeFile(path("dangling"), "made", FileIO::WriteMode::Atomic, nullptr));
  EXPECT_EQ(contents("real/not-yet.cascor"), "made");
  ASSERT_EQ(lstat(path("dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // The two links point at each other, so following them has no end and must stop with ELOOP.
  ASSERT_EQ(symlink("loop-b", path("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", path("loop-b").c_str()), 0);
  Ref<Error> error;
  EXPECT_FALSE(FileIO::writeFile(path("loop-a"), "x", FileIO::WriteMode::Atomic, &error));
  EXPECT_NE(errorText(error).find(std::strerror(ELOOP)), std::string::npos) << errorText(error);
}

// A writable file in a folder that takes no new files: written in place. Run
// as an unprivileged user in a child (root may write anywhere).
TEST_F(OutputFileTest, WritableFileInReadOnlyFolderIsRewrittenInPlace) {
  ASSERT_EQ(mkdir(path("locked").c_str(), 0755), 0);
  ASSERT_TRUE(FileIO::writeFile(path("locked/out.png"), "old", FileIO::WriteMode::InPlace, nullptr));
  // mkdtemp creates the folder with mode 0700, which would keep the child from reaching anything
  // inside once it runs as another user.
  chmod(dir_.c_str(), 0755);
  const bool root = geteuid() == 0;
  if (root) {
    // As root, the file goes to user 65534 while the folder stays with root at mode 0755, so that
    // user can write the file but add nothing beside it.
    ASSERT_EQ(chown(path("locked/out.png").c_str(), 65534, 65534), 0);
  } else {
    // Without root the same situation comes from removing write permission on the folder; the file
    // keeps its own.
    chmod(path("locked").c_str(), 0555);
  }
  int status = inChild([&] {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it.
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
    Ref<Error> error;
    bool ok = FileIO::writeFile(path("locked/out.png"), "rewritten", FileIO::WriteMode::Atomic, &error);
    if (!ok) std::fprintf(stderr, "%s\n", errorText(error).c_str());
    // A new file there cannot be made at all.
    return ok && !FileIO::writeFile(path("locked/new.png"), "x", FileIO::WriteMode::Atomic, nullptr);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(contents("locked/out.png"), "rewritten");
}

}  // namespace
