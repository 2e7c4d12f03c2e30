// FileIO: whole-file reading and writing, folders.
//
// Writing in place truncates and rewrites the file; writing atomically goes
// through OutputFile (a temporary file in the same folder, flushed and renamed
// over the target, so that a failed write leaves the old file untouched and
// readers never see half a file; links followed, special files refused).
// Every output of the system is written atomically. Failures answer an Error
// (domain kFoundationErrorDomain) with the path and the system's reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace foundation {

class FileIO {
 public:
  enum class WriteMode { InPlace, Atomic };

  static std::optional<std::string> readFile(const std::string& path, Ref<Error>* outError);
  // Reads a regular file of at most `maxBytes` bytes (for files named by
  // users: a FIFO, a device or a folder is refused without blocking, and a
  // larger file, or one that grows past the limit while read, fails with
  // kFileReadTooLargeError).
  static std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes, Ref<Error>* outError);
  static bool writeFile(const std::string& path, std::string_view bytes, WriteMode mode, Ref<Error>* outError);

  static bool fileExists(const std::string& path, bool* isDirectory = nullptr);
  // Makes the folder (and with `intermediates` the folders above it); an
  // existing folder is success.
  static bool createDirectory(const std::string& path, bool intermediates, Ref<Error>* outError);
  // Names in a folder, sorted, without "." and "..".
  static std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, Ref<Error>* outError);
  static bool removeFile(const std::string& path, Ref<Error>* outError);

  // "a/b" + "c" -> "a/b/c".
  static std::string appendPathComponent(const std::string& path, const std::string& component);
};

}  // namespace foundation
