/* host-c: a small C host of libcascor.
 *
 *   host EFFECT INPUT.png OUTPUT.png
 *
 * Loads EFFECT (an effect document .cascor, or an effect description .json),
 * uploads INPUT.png as the source clip, renders the effect at the input's
 * size through CascorRendererRenderEffectWithInputArrays and writes the
 * result as an 8-bit PNG. Exit status 0 on success, 1 on a failure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cascor/CascorC.h>
#include <cascor/CascorCExtensions.h>
#include <cascor/KRMap.h>
#include <cascor/KRPixelBuffer.h>
#include <cascor/KRSurface.h>

static int fail(const char *what, KRError *err) {
  fprintf(stderr, "host: %s: %s (code %d)\n", what, err && err->description ? err->description : "failed",
          err ? err->code : 0);
  if (err) KRErrorClear(err);
  return 1;
}

static int endsWith(const char *text, const char *suffix) {
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

/* The whole file as a NUL-terminated text, or NULL. */
static char *readText(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  size_t size = 0, capacity = 4096;
  char *text = malloc(capacity);
  size_t n;
  while (text && (n = fread(text + size, 1, capacity - size - 1, f)) > 0) {
    size += n;
    if (capacity - size - 1 == 0) {
      char *bigger = realloc(text, capacity * 2);
      if (!bigger) {
        free(text);
        text = NULL;
        break;
      }
      text = bigger;
      capacity *= 2;
    }
  }
  fclose(f);
  if (text) text[size] = '\0';
  return text;
}

static CascorEffectRef loadEffect(const char *path, KRError *err) {
  if (!endsWith(path, ".json")) return CascorEffectCreateFromFileAtUTF8Path(path, err);
  char *json = readText(path);
  if (!json) return NULL;
  KRMapRef map = KRMapCreateFromJSON(json);
  free(json);
  if (!map) return NULL;
  CascorEffectRef effect = CascorEffectCreateFromProperties(map, err);
  KRMapDestroy(map);
  return effect;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: host EFFECT INPUT.png OUTPUT.png\n");
    return 2;
  }
  KRError err;
  memset(&err, 0, sizeof err);
  CascorSetupRenderEnvWithNativeObject(NULL);

  CascorEffectRef effect = loadEffect(argv[1], &err);
  if (!effect) return fail(argv[1], &err);
  KRPixelBufferRef input = KRPixelBufferCreateFromFileAtUTF8Path(argv[2], 0, &err);
  if (!input) return fail(argv[2], &err);
  KRTextureRef texture = KRPixelBufferGetTexture(input, &err);
  if (!texture) return fail("upload", &err);

  int32_t width = KRPixelBufferGetWidth(input), height = KRPixelBufferGetHeight(input);
  KRSurfaceRef surface = KRSurfaceCreate(width, height, kKRPixelFormat_RGBAFloat, &err);
  if (!surface) return fail("surface", &err);
  CascorRendererRef renderer = CascorRendererCreate();
  KRSuccess ok = CascorRendererRenderEffectWithInputArrays(renderer, effect, surface, &texture, 1, NULL, 0, NULL, 0, &err);
  CascorRendererRelease(renderer);
  if (!ok) return fail("render", &err);

  KRPixelBufferRef output = KRPixelBufferCreate(NULL, width, height, kKRPixelFormat_RGBA8, &err);
  if (!output || !KRSurfaceCopyContentsIntoPixelBuffer(surface, output, &err) ||
      !KRPixelBufferWriteToPNGFileAtUTF8Path(output, argv[3], 8, &err))
    return fail(argv[3], &err);

  KRPixelBufferRelease(output);
  KRSurfaceRelease(surface);
  KRPixelBufferRelease(input);
  CascorEffectRelease(effect);
  return 0;
}
