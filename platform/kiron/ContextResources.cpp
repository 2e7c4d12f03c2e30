// The shared context's vertex program, copy program and vertex buffer.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/kiron/ContextResources.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <string>

#include "platform/foundation/Format.h"
#include "platform/kiron/ErrorReporting.h"

namespace kiron {

namespace {

// local[8 + r]: row r of the position matrix (vertex to clip space; w kept,
// so GL clips and interpolates perspective-correctly).
// local[1 + i]: size of unit i's texture (w, h, 0, 0).
std::string vertexProgramText() {
  // Rectangle textures are addressed in pixels, so set i scales the vertex's u, v by that unit's
  // size: (0.5, 0.25) with 640 x 480 gives (320, 120, 0, 1), where base supplies the final 1.
  std::string text =
      "!!ARBvp1.0\n"
      "PARAM base = {0.0, 0.0, 0.0, 1.0};\n"
      "PARAM row0 = program.local[8];\n"
      "PARAM row1 = program.local[9];\n"
      "PARAM row2 = program.local[10];\n"
      "PARAM row3 = program.local[11];\n";
  for (int i = 0; i < 7; ++i) text += foundation::format("PARAM size%i = program.local[%i];\n", i, i + 1);
  text +=
      "DP4 result.position.x, vertex.position, row0;\n"
      "DP4 result.position.y, vertex.position, row1;\n"
      "DP4 result.position.z, vertex.position, row2;\n"
      "DP4 result.position.w, vertex.position, row3;\n";
  for (int i = 0; i < 7; ++i)
    text += foundation::format("MAD result.texcoord[%i], vertex.texcoord[0], size%i, base;\n", i, i);
  // Set 7 carries u, v unscaled, so unit 7 needs no size and locals 1 to 7 serve units 0 to 6.
  text +=
      "MOV result.texcoord[7], vertex.texcoord[0];\n"
      "END\n";
  return text;
}

using Matrix = std::array<double, 16>;

// Row-order product a x b; applied to a column vector, b acts first.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      m[r * 4 + c] = sum;
    }
  return m;
}

Matrix load(const double* m) {
  Matrix out = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (m) std::copy(m, m + 16, out.begin());
  return out;
}

// Vertex (x, y, 0, 1) to clip space: P x M, or the region mapping x M.
Matrix positionMatrix(const DrawRequest& r) {
  const Matrix modelView = load(r.modelView);
  if (r.projection) return multiply(load(r.projection), modelView);
  // Maps the region onto -1..1. With origin.x 100 and width 200, sx is 0.01: x = 100 gives 1 - 1 -
  // 1 = -1 and x = 300 gives 1. Width and height must not be zero. The zero third row puts z at 0,
  // between the near and far clip planes while w is positive.
  const double sx = 2.0 / r.region.size.width, sy = 2.0 / r.region.size.height;
  const Matrix region = {sx, 0, 0, -r.region.origin.x * sx - 1.0,  //
                         0, sy, 0, -r.region.origin.y * sy - 1.0,  //
                         0, 0, 0, 0,                               //
                         0, 0, 0, 1};
  return multiply(region, modelView);
}

void applyBlend(BlendMode mode, float weight) {
  switch (mode) {
    case BlendMode::Replace: glDisable(GL_BLEND); return;
    case BlendMode::OverPremultiplied: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
    case BlendMode::OverStraight:
      // Alpha has its own source factor, GL_ONE: a source alpha of 0.5 over a target alpha of 0
      // leaves 0.5, where GL_SRC_ALPHA would square it to 0.25.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case BlendMode::Add: glBlendFunc(GL_ONE, GL_ONE); break;
    case BlendMode::AddWeighted:
      // GL_CONSTANT_COLOR reads this colour, so the result is source x weight + target: 0.8 at
      // weight 0.25 on 0.5 gives 0.7.
      glBlendColor(weight, weight, weight, weight);
      glBlendFunc(GL_CONSTANT_COLOR, GL_ONE);
      break;
  }
  glBlendEquation(GL_FUNC_ADD);
  glEnable(GL_BLEND);
}

const char kCopyProgram[] =
    "!!ARBfp1.0\n"
    "TEX result.color, fragment.texcoord[0], texture[0], RECT;\n"
    "END\n";

}  // namespace

uint32_t compileARBProgram(uint32_t target, const char* text, size_t length) {
  // Drains older errors, so the one read after glProgramStringARB belongs to this program.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint id = 0;
  glGenProgramsARB(1, &id);
  glBindProgramARB(target, id);
  glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(length), text);
  GLenum error = glGetError();
  GLint position = -1;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  // Unbinding before the result is examined leaves the target at 0 on success and failure alike.
  glBindProgramARB(target, 0);
  if (error == GL_NO_ERROR && position == -1) return id;
  const char* message = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
  std::string what = message && *message ? message : "program rejected";
  while (!what.empty() && (what.back() == '\n' || what.back() == ' ')) what.pop_back();
  // The message is already copied into what, and the id has to go before fail() throws, or the
  // program object would leak.
  glDeleteProgramsARB(1, &id);
  fail(kKRError_ProgramCompile,
       foundation::format("program error at position %i: %s", position, what.c_str()));
}

// Needs a current GL context. The buffer only gets its name here; draw() gives it storage.
ContextResources::ContextResources() {
  std::string vp = vertexProgramText();
  vertexProgram_ = compileARBProgram(GL_VERTEX_PROGRAM_ARB, vp.c_str(), vp.size());
  copyProgram_ = compileARBProgram(GL_FRAGMENT_PROGRAM_ARB, kCopyProgram, sizeof(kCopyProgram) - 1);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  vertexBuffer_ = buffer;
}

ContextResources::~ContextResources() = default;  // lives as long as the process

// Sets the state the draw depends on, draws, then unbinds what it bound. Errors are drained first
// so that the check at the end concerns this draw, and that check follows the clean-up, so a
// failed draw throws with the bindings already cleared. Blending is left as set, since applyBlend
// chooses it anew on the next call.
void ContextResources::draw(const DrawRequest& r) {
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
  glViewport(0, 0, r.targetWidth, r.targetHeight);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  applyBlend(r.blend, r.weight);

  glEnable(GL_VERTEX_PROGRAM_ARB);
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram_);
  const Matrix position = positionMatrix(r);
  for (int row = 0; row < 4; ++row)
    glProgramLocalParameter4dARB(GL_VERTEX_PROGRAM_ARB, 8 + row, position[row * 4], position[row * 4 + 1],
                                 position[row * 4 + 2], position[row * 4 + 3]);
  for (int i = 0; i < 7; ++i) {
    const UnitBinding& u = r.units[i];
    bool bound = u.texture != 0;
    // An empty unit hands out the target's own pixel coordinates.
    glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, i + 1, float(bound ? u.width : r.region.size.width),
                                 float(bound ? u.height : r.region.size.height), 0.0f, 0.0f);
  }

  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, r.fragmentProgram);
  // ARB local parameters are stored in the program object, so a program shared by several draws
  // would otherwise run with the values of an earlier one.
  for (int i = 0; i < r.parameterCount; ++i)
    glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, i, r.parameters[i].data());

  for (int i = 0; i < 8; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    // Empty units are bound to 0 as well, which removes a texture left there by earlier code.
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, r.units[i].texture);
    if (r.units[i].texture) {
      // Filtering is state of the texture object, not of the unit, so it is set again at each use.
      GLint filter = r.units[i].sampling == kKRSamplingLinear ? GL_LINEAR : GL_NEAREST;
      glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, filter);
    }
  }
  glActiveTexture(GL_TEXTURE0);

  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  // glBufferData copies the vertices, so r.vertices need not live beyond the call.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(r.vertexCount * sizeof(KRVertexXYUV)), r.vertices, GL_STREAM_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  // With a buffer bound, these pointers are byte offsets: x, y at 0 and u, v after two floats, at
  // 8.
  glVertexPointer(2, GL_FLOAT, sizeof(KRVertexXYUV), reinterpret_cast<const void*>(0));
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, sizeof(KRVertexXYUV), reinterpret_cast<const void*>(2 * sizeof(float)));
  GLenum mode = r.primitive == kKRPrimitive_TriangleStrip ? GL_TRIANGLE_STRIP
                : r.primitive == kKRPrimitive_Triangles    ? GL_TRIANGLES
                                                           : GL_QUADS;
  glDrawArrays(mode, 0, r.vertexCount);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  for (int i = 0; i < 8; ++i) {
    if (!r.units[i].texture) continue;
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  glDisable(GL_VERTEX_PROGRAM_ARB);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) fail(kKRError_GL, foundation::format("draw failed (GL error 0x%x)", error));
}

}  // namespace kiron
