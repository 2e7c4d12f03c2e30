// Hardware queries of the shared context, asked once per process.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/kiron/ErrorReporting.h"
#include "platform/kiron/GPUAccessLock.h"
#include "platform/kiron/KRPlatform.h"

namespace {

// Asks the shared context once for its float texture abilities and size limit, then answers the
// three public queries from the stored result. The first query pays for GPU access; later ones
// only read a constant structure. The member defaults double as the answer when the context cannot
// be used.
struct Hardware {
  bool floatTargets = false;
  bool floatFiltering = false;
  int32_t maxTextureSize = 0;
};

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  // Accepts whole words only: looking for GL_ARB_texture_float inside GL_ARB_texture_float_linear
  // finds an underscore after the match and moves on by one character. The list start is tested
  // first so that p[-1] is never read before the text.
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

const Hardware& hardware() {
  // A function-local static is initialized once even when threads race. The fallback is stored
  // too, so a failed first query is not retried.
  static const Hardware hw = kiron::guarded<Hardware>("KRPlatformHWQueries", nullptr, Hardware{}, [] {
    kiron::GPUAccessScope access("KRPlatformHWQueries");
    Hardware h;
    GLint major = 0;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Parsing stops at the first non-digit, so a version text starting with "4.6" gives 4.
    if (version) major = GLint(std::strtol(version, nullptr, 10));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool floatTextures = major >= 3 || hasExtension(extensions, "GL_ARB_texture_float");
    // OpenGL 3 requires float colour buffers and filtering of float textures.
    h.floatTargets = floatTextures && (major >= 3 || hasExtension(extensions, "GL_ARB_color_buffer_float"));
    h.floatFiltering = floatTextures && major >= 3;
    GLint plain = 0, rectangle = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &plain);
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &rectangle);
    // The smaller limit holds for both texture kinds: 16384 and 8192 give 8192. A rectangle limit
    // still at 0 means no answer, and the plain one is used.
    h.maxTextureSize = rectangle > 0 ? std::min(plain, rectangle) : plain;
    // Queries the context does not support leave error flags behind; clearing them keeps later
    // error checks from blaming unrelated calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    return h;
  });
  return hw;
}

}  // namespace

extern "C" {

KRBool KRPlatformHWSupportsFloatRenderTargets(void) { return hardware().floatTargets ? KRTrue : KRFalse; }
KRBool KRPlatformHWSupportsFloatFiltering(void) { return hardware().floatFiltering ? KRTrue : KRFalse; }
int32_t KRPlatformHWMaxTextureSize(void) { return hardware().maxTextureSize; }

}  // extern "C"
