// ProgramCache: the compiled fragment programs of the shared context, keyed
// by their exact text and format, least recently used out.
//
// Parameter values are literals in program text, so every edit makes a new
// text; toggling between effects, undo and redo, and engines copied per plan
// bring the same texts back again and again. Shaders (every engine's, as all
// share the one context) take their GL program from here: a text met before
// costs a lookup instead of a compile. At most `capacity` programs are kept;
// one evicted while a shader still uses it lives until that shader goes. A
// text GL rejects is not kept. Reached through ContextResources, so every call
// runs under the GPU access lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiron {

// One GL program object; deleted with the last user (under the GPU access
// lock; without it, at process end, left to the context).
class CompiledProgram {
 public:
  explicit CompiledProgram(uint32_t id) : id_(id) {}
  ~CompiledProgram();
  CompiledProgram(const CompiledProgram&) = delete;
  CompiledProgram& operator=(const CompiledProgram&) = delete;
  uint32_t id() const { return id_; }

 private:
  uint32_t id_;
};

class ProgramCache {
 public:
  using Compiler = std::function<uint32_t()>;
  static constexpr size_t kDefaultCapacity = 64;

  explicit ProgramCache(size_t capacity = kDefaultCapacity) : capacity_(capacity ? capacity : 1) {}

  // The program for `text` in `format`; on a miss `compile` makes it (and
  // may throw, leaving the cache as it was).
  std::shared_ptr<const CompiledProgram> program(uint32_t format, std::string_view text, const Compiler& compile);

  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }
  // Evicts the least recently used programs down to a new capacity (at least 1).
  void setCapacity(size_t capacity);
  // Drops every program (those still in use live on with their shaders).
  void clear();
  uint64_t hits() const { return hits_; }
  uint64_t misses() const { return misses_; }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const CompiledProgram> program;
  };
  static std::string keyOf(uint32_t format, std::string_view text);
  void evictToCapacity();

  size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into entries' keys
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
};

}  // namespace kiron
