/*
 * Hashes the bytes of a name and replaces a zero result with 1.
 */
#include "platform/kiron/caps/KironCapsIdentifier.h"

uint32_t KironCapsIdentifier::of(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash ? hash : 1;
}
