// Least-recently-used cache of compiled programs.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/kiron/ProgramCache.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "platform/kiron/GPUAccessLock.h"

namespace kiron {

CompiledProgram::~CompiledProgram() {
  if (!id_ || !GPUAccessLock::shared().heldByCallingThread()) return;
  // Draws queued with this program must be done before it goes: llvmpipe
  // renders asynchronously and was seen reading a deleted program's state in
  // a later draw (under AddressSanitizer). Programs are deleted only when the
  // cache lets one go, so the wait is rare.
  glFinish();
  GLuint id = id_;
  glDeleteProgramsARB(1, &id);
}

std::string ProgramCache::keyOf(uint32_t format, std::string_view text) {
  std::string key(sizeof format + text.size(), '\0');
  std::memcpy(key.data(), &format, sizeof format);
  std::memcpy(key.data() + sizeof format, text.data(), text.size());
  return key;
}

std::shared_ptr<const CompiledProgram> ProgramCache::program(uint32_t format, std::string_view text,
                                                             const Compiler& compile) {
  std::string key = keyOf(format, text);
  if (auto found = index_.find(key); found != index_.end()) {
    ++hits_;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->program;
  }
  ++misses_;
  auto program = std::make_shared<const CompiledProgram>(compile());
  entries_.push_front(Entry{std::move(key), program});
  index_.emplace(entries_.front().key, entries_.begin());
  evictToCapacity();
  return program;
}

void ProgramCache::setCapacity(size_t capacity) {
  capacity_ = capacity ? capacity : 1;
  evictToCapacity();
}

void ProgramCache::clear() {
  index_.clear();
  entries_.clear();
}

void ProgramCache::evictToCapacity() {
  while (entries_.size() > capacity_) {
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

}  // namespace kiron
