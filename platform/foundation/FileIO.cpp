/*
 * Reads, writes, lists and removes files through POSIX calls, turning failures into Error objects
 * that carry the system's reason. Reading loops to the end of the file, either without a limit or
 * with a byte cap on regular files. Writing goes straight into the target or through an
 * OutputFile, whose commit() decides the result.
 */
#include "platform/foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/foundation/Format.h"
#include "platform/foundation/OutputFile.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {

namespace {

// ENOENT becomes the no-such-file code only for reads; a write into a missing folder keeps its
// write code.
Ref<Error> fileError(int64_t code, const char* what, const std::string& path, int err) {
  return Error::create(kFoundationErrorDomain, err == ENOENT && code == kFileReadUnknownError ? kFileNoSuchFileError : code,
                       format("%s '%s': %s", what, path.c_str(), std::strerror(err)));
}

bool writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write() may take fewer bytes than offered: if 4 of 10 are taken, the next call offers 6 from
    // offset 4. An interrupted call is simply repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Gives "a" for "a/b", "/" for "/a" and "." for a bare name.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeInPlace(const std::string& path, std::string_view bytes, Ref<Error>* outError) {
  // O_TRUNC drops the old content as soon as the open succeeds, so a write that fails later leaves
  // an incomplete file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    setError(outError, fileError(kFileWriteUnknownError, "cannot open for writing", path, errno));
    return false;
  }
  bool ok = writeAll(fd, bytes);
  // Saved now because close() may change errno.
  int err = errno;
  // close() can report a write error that was delayed until then. It counts only if the writing
  // went well, so the first failure is the one reported.
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) setError(outError, fileError(kFileWriteUnknownError, "cannot write", path, err));
  return ok;
}

bool writeAtomically(const std::string& path, std::string_view bytes, Ref<Error>* outError) {
  std::unique_ptr<OutputFile> file = OutputFile::open(path, outError);
  if (!file) return false;
  file->write(bytes.data(), bytes.size());
  return file->commit(outError);
}

}  // namespace

std::optional<std::string> FileIO::readFile(const std::string& path, Ref<Error>* outError) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(outError, fileError(kFileReadUnknownError, "cannot open", path, errno));
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      setError(outError, fileError(kFileReadUnknownError, "cannot read", path, err));
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::string> FileIO::readRegularFile(const std::string& path, size_t maxBytes, Ref<Error>* outError) {
  // Non-blocking open, so that a FIFO without a writer cannot stall us.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    setError(outError, fileError(kFileReadUnknownError, "cannot open", path, errno));
    return std::nullopt;
  }
  // The message argument is built before this body runs, so errno is read before close() can
  // change it.
  auto fail = [&](int64_t code, const std::string& message) -> std::optional<std::string> {
    ::close(fd);
    setError(outError, Error::create(kFoundationErrorDomain, code, message));
    return std::nullopt;
  };
  struct stat st;
  // Checks the open descriptor rather than the path, so the file examined is the one that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return fail(kFileReadUnknownError, format("cannot read '%s': %s", path.c_str(), std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(kFileReadUnknownError, format("cannot read '%s': not a regular file", path.c_str()));
  std::string tooLarge = format("cannot read '%s': the file is larger than %zu bytes", path.c_str(), maxBytes);
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return fail(kFileReadTooLargeError, tooLarge);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(kFileReadUnknownError, format("cannot read '%s': %s", path.c_str(), std::strerror(errno)));
    }
    if (n == 0) break;
    // The file may grow after fstat(), so the cap is checked against the bytes really read: with a
    // cap of 100 and 90 held, 10 more pass and 11 fail.
    if (out.size() + static_cast<size_t>(n) > maxBytes) return fail(kFileReadTooLargeError, tooLarge);
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool FileIO::writeFile(const std::string& path, std::string_view bytes, WriteMode mode, Ref<Error>* outError) {
  if (path.empty()) {
    setError(outError, Error::create(kFoundationErrorDomain, kFileWriteInvalidFileNameError, "cannot write: empty path"));
    return false;
  }
  return mode == WriteMode::Atomic ? writeAtomically(path, bytes, outError) : writeInPlace(path, bytes, outError);
}

// stat() follows symbolic links, so a dangling link counts as missing. The flag is written only
// when the path exists.
bool FileIO::fileExists(const std::string& path, bool* isDirectory) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileIO::createDirectory(const std::string& path, bool intermediates, Ref<Error>* outError) {
  bool isDir = false;
  if (fileExists(path, &isDir) && isDir) return true;
  if (intermediates) {
    std::string parent = folderOf(path);
    // Recursion makes the outermost missing folder first: "a/b/c" makes "a", then "a/b", then the
    // folder itself. It stops at "." and "/", which have no parent to make.
    if (parent != path && parent != "." && parent != "/" && !createDirectory(parent, true, outError)) return false;
  }
  // EEXIST is a success if a folder is there now: another process may have just made it, or for
  // "a/b/" the parent step already made "a/b".
  if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && fileExists(path, &isDir) && isDir)) {
    setError(outError, fileError(kFileWriteUnknownError, "cannot create folder", path, errno));
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> FileIO::contentsOfDirectory(const std::string& path, Ref<Error>* outError) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    setError(outError, fileError(kFileReadUnknownError, "cannot list folder", path, errno));
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(dir);
  // readdir() promises no order, so sorting makes the listing repeatable. It compares bytes, which
  // puts "B" before "a".
  std::sort(names.begin(), names.end());
  return names;
}

// A path that is already missing counts as a failure, and a symbolic link is removed itself, not
// its target.
bool FileIO::removeFile(const std::string& path, Ref<Error>* outError) {
  if (::unlink(path.c_str()) != 0) {
    setError(outError, fileError(kFileWriteUnknownError, "cannot remove", path, errno));
    return false;
  }
  return true;
}

// Both "a" and "a/" joined with "b" give "a/b"; a leading slash in the component is kept.
std::string FileIO::appendPathComponent(const std::string& path, const std::string& component) {
  if (path.empty()) return component;
  return path.back() == '/' ? path + component : path + "/" + component;
}

}  // namespace foundation
