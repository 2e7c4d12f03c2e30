// OutputFile: one output file written so that a failed write never destroys
// the file it replaces.
//
// The bytes go to a temporary file in the destination's folder, which
// `commit()` flushes to disk and renames over the destination; a write that
// fails, or an OutputFile dropped without commit, removes the temporary file
// and leaves the old one as it was. A symbolic link at the path is followed:
// its target is replaced and the link kept. A path naming a device, a FIFO,
// a socket or a folder is refused. Where no temporary file can be made in the
// folder (a writable file in a folder the process may not write to), the
// existing file is rewritten in place. The new file keeps the permission bits
// of the file it replaces. Failures answer an Error (domain
// kFoundationErrorDomain, kFileWriteUnknownError) with the path and reason.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace foundation {

class OutputFile {
 public:
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` for writing; none (and `*outError`) when it cannot be written.
  static std::unique_ptr<OutputFile> open(const std::string& path, Ref<Error>* outError);
  // Checks only: whether `path` may be opened as an output (it is a regular
  // file, a link to one, or nothing yet).
  static bool isWritableDestination(const std::string& path, Ref<Error>* outError);

  // Buffered; false once a write has failed (the reason comes with commit).
  bool write(const void* bytes, size_t count);
  // Flushes, syncs and renames; false with the reason when any step failed.
  bool commit(Ref<Error>* outError);

  const std::string& path() const { return path_; }
  // errno of the first failed write, 0 while none failed.
  int failure() const { return failure_; }
  // Whether the file is being rewritten in place (no temporary file).
  bool inPlace() const { return temporary_.empty(); }

 private:
  OutputFile(std::string path, std::string destination, std::string temporary, int fd);
  bool flushBuffer();
  void abandon();

  std::string path_;         // as given
  std::string destination_;  // the file replaced (a link's target)
  std::string temporary_;    // empty when writing in place
  int fd_ = -1;
  int failure_ = 0;  // errno of the first failed write
  std::vector<char> buffer_;
  bool done_ = false;
};

}  // namespace foundation
