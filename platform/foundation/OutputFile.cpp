/*
 * Writes an output file through a buffer into a temporary sibling that replaces the destination on
 * commit. Opening resolves links to the real destination, creates the temporary file there and
 * sets its mode, or falls back to truncating the existing file. Writes then gather in the buffer,
 * and the first errno is kept in failure_, which blocks further writes until commit reports it.
 * Both commit and abandon set done_, after which nothing more is written and the destructor has
 * nothing to undo.
 */
#include "platform/foundation/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr int kMaximumLinks = 40;  // as the kernel's own limit on a path walk

Ref<Error> writeError(const std::string& path, const std::string& reason) {
  return Error::create(kFoundationErrorDomain, kFileWriteUnknownError,
                       format("cannot write '%s': %s", path.c_str(), reason.c_str()));
}

// Gives "." for "a.txt", "/" for "/a.txt" and "/x" for "/x/a.txt", so the result can be joined
// with a name in each case.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

// The process's umask, read without changing it (umask() would race with
// other threads that create files).
mode_t currentUmask() {
  if (auto status = FileIO::readFile("/proc/self/status", nullptr)) {
    size_t at = status->find("Umask:");
    // Skips the six characters of "Umask:"; strtoul passes over the blank that follows and reads
    // the digits as octal, so "0022" gives 022.
    if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status->c_str() + at + 6, nullptr, 8));
  }
  // The customary default, used when the status file can't be read or has no such line.
  return 022;
}

// The file a write to `path` replaces: symbolic links followed to their
// target (which need not exist yet). Sets `*existing` to the target's status
// when there is one.
bool resolveDestination(const std::string& path, std::string* out, struct stat* existing, bool* exists,
                        Ref<Error>* outError) {
  std::string current = path;
  // Follows one link per turn. Forty links are followed; if the path reached then is itself a
  // link, links equals 40 and the walk ends with ELOOP, which also stops cycles.
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      // A missing target is no failure here, since a new file may be created. ENOENT also covers a
      // missing folder, which open then reports when it can't make the temporary file.
      if (errno != ENOENT) {
        setError(outError, writeError(path, std::strerror(errno)));
        return false;
      }
      *exists = false;
      *out = current;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) {
        setError(outError, writeError(path, kindOf(st.st_mode)));
        return false;
      }
      *exists = true;
      *existing = st;
      *out = current;
      return true;
    }
    if (links == kMaximumLinks) {
      setError(outError, writeError(path, std::strerror(ELOOP)));
      return false;
    }
    // The spare 256 bytes matter for links that report a size of 0, as those under /proc do.
    std::string target(size_t(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) {
      setError(outError, writeError(path, std::strerror(errno)));
      return false;
    }
    // readlink adds no terminator, so its count sets the length.
    target.resize(size_t(n));
    // A relative target counts from the folder of the link itself, not from the working directory:
    // for /a/link pointing to b, the folder used is /a.
    current = !target.empty() && target[0] == '/' ? target : FileIO::appendPathComponent(folderOf(current), target);
  }
}

bool writeAll(int fd, const char* bytes, size_t count, int* err) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again. A short
      // write is handled by moving done forward.
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

OutputFile::OutputFile(std::string path, std::string destination, std::string temporary, int fd)
    : path_(std::move(path)), destination_(std::move(destination)), temporary_(std::move(temporary)), fd_(fd) {
  buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
  if (!done_) abandon();
}

bool OutputFile::isWritableDestination(const std::string& path, Ref<Error>* outError) {
  std::string destination;
  struct stat existing {};
  bool exists = false;
  if (path.empty()) {
    setError(outError, Error::create(kFoundationErrorDomain, kFileWriteInvalidFileNameError, "cannot write: empty path"));
    return false;
  }
  return resolveDestination(path, &destination, &existing, &exists, outError);
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, Ref<Error>* outError) {
  // The call is made for its empty-path error; the comma then yields the null result.
  if (path.empty()) return isWritableDestination(path, outError), nullptr;
  std::string destination;
  struct stat existing {};
  bool exists = false;
  if (!resolveDestination(path, &destination, &existing, &exists, outError)) return nullptr;

  // The temporary file shares the destination's folder because rename can't cross file systems.
  // mkostemp replaces the X's in the string itself, so temporary then holds the real name.
  std::string temporary = FileIO::appendPathComponent(folderOf(destination), "." + nameOf(destination) + ".tmp.XXXXXX");
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd >= 0) {
    // The new file gets the old file's permissions, or the usual ones for a new file.
    mode_t mode = exists ? existing.st_mode & 07777 : 0666 & ~currentUmask();
    // mkostemp creates the file with mode 0600, so the wanted bits are set explicitly. With a
    // umask of 022 a new file gets 0644.
    if (::fchmod(fd, mode) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      setError(outError, writeError(path, std::strerror(err)));
      return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(path, destination, temporary, fd));
  }
  // Saved at once, because later calls may overwrite errno.
  int tempError = errno;
  // A folder that takes no new files may still hold a writable file: rewrite that one in place.
  if (exists && (tempError == EACCES || tempError == EPERM)) {
    // The path may have changed since it was resolved: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps the open from hanging on a FIFO. There is no O_TRUNC, so nothing is cut before fstat
    // confirms a regular file.
    fd = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      setError(outError, writeError(path, "it is not a regular file"));
      return nullptr;
    }
    // Clears O_NONBLOCK again before emptying the file. From here the old contents are gone,
    // whatever commit does later.
    if (fd >= 0 && ::fcntl(fd, F_SETFL, 0) == 0 && ::ftruncate(fd, 0) == 0)
      return std::unique_ptr<OutputFile>(new OutputFile(path, destination, std::string(), fd));
    int err = errno;
    if (fd >= 0) ::close(fd);
    setError(outError, writeError(path, std::strerror(err)));
    return nullptr;
  }
  setError(outError, writeError(path, format("cannot make a temporary file in its folder: %s", std::strerror(tempError))));
  return nullptr;
}

bool OutputFile::flushBuffer() {
  if (failure_) return false;
  if (!buffer_.empty() && !writeAll(fd_, buffer_.data(), buffer_.size(), &failure_)) return false;
  buffer_.clear();
  return true;
}

bool OutputFile::write(const void* bytes, size_t count) {
  if (failure_ || done_) return false;
  const char* p = static_cast<const char*>(bytes);
  // Makes room first, which also keeps the byte order. A block of at least 256 KiB then goes
  // straight to the file, while a smaller one starts the emptied buffer.
  if (buffer_.size() + count > kBufferSize) {
    if (!flushBuffer()) return false;
    if (count >= kBufferSize) return writeAll(fd_, p, count, &failure_);
  }
  buffer_.insert(buffer_.end(), p, p + count);
  return true;
}

bool OutputFile::commit(Ref<Error>* outError) {
  if (done_) {
    setError(outError, writeError(path_, "already written"));
    return false;
  }
  bool ok = flushBuffer();
  // EINVAL means the file doesn't support syncing, which is not counted as a failed write. The
  // sync comes before the rename so that the new name doesn't point at data still unwritten.
  if (ok && ::fsync(fd_) != 0 && errno != EINVAL) failure_ = errno, ok = false;
  if (::close(fd_) != 0 && ok) failure_ = errno, ok = false;
  // Cleared even when close fails, so that abandon doesn't close a descriptor number that may
  // already be in use elsewhere.
  fd_ = -1;
  if (ok && !temporary_.empty() && ::rename(temporary_.c_str(), destination_.c_str()) != 0) failure_ = errno, ok = false;
  if (!ok) {
    int err = failure_;
    abandon();
    setError(outError, writeError(path_, std::strerror(err)));
    return false;
  }
  done_ = true;
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // In place there is no temporary name, so the destination stays, with whatever was written so
  // far.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  done_ = true;
}

}  // namespace foundation
