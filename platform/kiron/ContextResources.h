// ContextResources: the GL objects every draw of the shared context uses, made
// once: the ARB vertex program that maps image-plane positions onto the target
// and hands out texture coordinates, the plain copy program, the vertex buffer.
//
// `draw` is the one place that issues a draw call. Callers hold the GPU access
// lock (GPUAccessLock::resources() is only reachable under it).
#pragma once

#include <array>
#include <cstdint>

#include "platform/kiron/KRDrawContext.h"
#include "platform/kiron/KRTypes.h"
#include "platform/kiron/ProgramCache.h"

namespace kiron {

struct UnitBinding {
  uint32_t texture = 0;  // GL name; 0 leaves the unit empty
  double width = 0;
  double height = 0;
  int sampling = 0;
};

// How a draw's colours meet the target's (KRDrawContext.h's flags; Add sums
// them and AddWeighted adds them times DrawRequest::weight, for the
// accumulator).
enum class BlendMode { Replace, OverPremultiplied, OverStraight, Add, AddWeighted };

struct DrawRequest {
  uint32_t framebuffer = 0;
  int32_t targetWidth = 0;   // pixels of the target
  int32_t targetHeight = 0;
  KRRect region{};           // image-plane region the target covers
  uint32_t fragmentProgram = 0;
  const std::array<float, 4>* parameters = nullptr;
  int parameterCount = 0;
  std::array<UnitBinding, 8> units{};
  const KRVertexXYUV* vertices = nullptr;
  int32_t vertexCount = 0;
  uint32_t primitive = kKRPrimitive_Quads;
  BlendMode blend = BlendMode::Replace;
  float weight = 1.0f;
  // Row-order 4x4 matrices (see KRTransform3D.h); null means the identity.
  // Without a projection the model view maps image-plane positions before
  // the target's region does; with one, P x M gives clip space.
  const double* modelView = nullptr;
  const double* projection = nullptr;
};

class ContextResources {
 public:
  ContextResources();
  ~ContextResources();
  ContextResources(const ContextResources&) = delete;
  ContextResources& operator=(const ContextResources&) = delete;

  void draw(const DrawRequest& request);
  uint32_t copyProgram() const { return copyProgram_; }
  // Compiled fragment programs shared by every shader of the context.
  ProgramCache& programs() { return programs_; }

 private:
  uint32_t vertexProgram_ = 0;
  uint32_t copyProgram_ = 0;
  uint32_t vertexBuffer_ = 0;
  ProgramCache programs_;
};

// Compiles ARB program text for `target` (GL_VERTEX_PROGRAM_ARB or
// GL_FRAGMENT_PROGRAM_ARB); throws KironError (kKRError_ProgramCompile) with
// GL's error position and message when GL rejects it.
uint32_t compileARBProgram(uint32_t target, const char* text, size_t length);

}  // namespace kiron
