// Coding: what an object implements to be written into and read from a keyed
// archive (KeyedArchiver / KeyedUnarchiver).
//
// An archivable class derives from Object and from Coding:
//
//   class FluxelPort : public foundation::Object, public foundation::Coding {
//    public:
//     std::string archiveClassName() const override { return "FluxelInput"; }
//     std::vector<std::string> archiveSuperclassNames() const override { return {"FluxelPort"}; }
//     void encodeWithCoder(foundation::KeyedArchiver& coder) const override;  // encode keys
//     void initWithCoder(foundation::KeyedUnarchiver& coder) override;        // decode keys
//   };
//
// and registers a factory for its archived name with ArchiveClassRegistry so
// that the unarchiver may make it. The archiver writes "$classname" from
// archiveClassName() and "$classes" as that name, the superclass names (nearest
// first) and "NSObject".
//
// Decoding makes a blank object with the factory, records it under its archive
// reference and only then calls initWithCoder(). A reference back to an object
// whose initWithCoder() is still running (a port's owner node, conditionally
// encoded) therefore answers that same, partly read object: initWithCoder()
// must not expect referenced objects to be complete. A subclass calls its base
// class's encodeWithCoder()/initWithCoder() first and then adds its own keys.
//
// Failures inside encodeWithCoder()/initWithCoder() are raised as
// CodingException (KeyedUnarchiver::failWithError, or any decode call on bad
// input); the archiver's and unarchiver's entry points turn it into an Error.
// An initWithCoder() may catch it to go on with a default, as with any
// exception.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace foundation {

class KeyedArchiver;
class KeyedUnarchiver;

class Coding {
 public:
  virtual ~Coding() = default;

  // Class name written as "$classname" and looked up when reading.
  virtual std::string archiveClassName() const = 0;
  // Superclass names for "$classes", nearest first, without "NSObject".
  virtual std::vector<std::string> archiveSuperclassNames() const { return {}; }

  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
  virtual void initWithCoder(KeyedUnarchiver& coder) = 0;
};

// A failed encode or decode. name() is the platform's exception name
// ("NSInvalidArchiveOperationException", "NSInvalidUnarchiveOperationException"),
// what() its reason, error() the same as an Error object.
class CodingException : public std::runtime_error {
 public:
  CodingException(std::string name, Ref<Error> error)
      : std::runtime_error(error->localizedDescription()), name_(std::move(name)), error_(std::move(error)) {}

  const std::string& name() const { return name_; }
  const Ref<Error>& error() const { return error_; }

 private:
  std::string name_;
  Ref<Error> error_;
};

}  // namespace foundation
