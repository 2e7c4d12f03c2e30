/* Built against an installed libcascor by the install test:
 *
 *   installed-check resources          prints the library's resource folder
 *   installed-check compare A.png B.png  exit 0 when both images have the same
 *                                        size and the same pixels */
#include <stdio.h>
#include <string.h>

#include <cascor/CascorC.h>
#include <cascor/CascorCExtensions.h>
#include <cascor/KRPixelBuffer.h>

/* Returns a buffer the caller must release, or null after naming the path on stderr. */
static KRPixelBufferRef readImage(const char *path) {
  KRError err;
  memset(&err, 0, sizeof err);
  KRPixelBufferRef image = KRPixelBufferCreateFromFileAtUTF8Path(path, 0, &err);
  if (!image) fprintf(stderr, "installed-check: %s: %s\n", path, err.description ? err.description : "unreadable");
  /* Cleared after the message, which still reads the description. */
  KRErrorClear(&err);
  return image;
}

static int compare(const char *a, const char *b) {
  /* Both files are read before either is checked, so two unreadable ones give two messages. */
  KRPixelBufferRef x = readImage(a), y = readImage(b);
  if (!x || !y) return 1;
  int32_t w = KRPixelBufferGetWidth(x), h = KRPixelBufferGetHeight(x);
  if (w != KRPixelBufferGetWidth(y) || h != KRPixelBufferGetHeight(y) ||
      KRPixelBufferGetPixelFormat(x) != KRPixelBufferGetPixelFormat(y)) {
    fprintf(stderr, "installed-check: %s and %s differ in size or format\n", a, b);
    return 1;
  }
  size_t rowX = 0, rowY = 0;
  const unsigned char *px = KRPixelBufferLockPixels(x, &rowX);
  const unsigned char *py = KRPixelBufferLockPixels(y, &rowY);
  /* Rows can end in padding and the two strides can differ, so each row is found by its own stride
     and compared over the pixel bytes alone: at 3 pixels of 4 bytes, 12 bytes a row. */
  size_t used = (size_t)w * (size_t)KRPixelFormatBytesPerPixel(KRPixelBufferGetPixelFormat(x));
  int differing = 0;
  for (int32_t row = 0; row < h; ++row)
    if (memcmp(px + (size_t)row * rowX, py + (size_t)row * rowY, used) != 0) ++differing;
  KRPixelBufferUnlockPixels(x);
  KRPixelBufferUnlockPixels(y);
  KRPixelBufferRelease(x);
  KRPixelBufferRelease(y);
  /* The count is of rows, not pixels: one wrong pixel or a whole wrong row adds 1. */
  if (differing) fprintf(stderr, "installed-check: %d rows of %s and %s differ\n", differing, a, b);
  return differing ? 1 : 0;
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "resources") == 0) {
    printf("%s\n", CascorResourceFolder());
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
  fprintf(stderr, "usage: installed-check resources | compare A.png B.png\n");
  /* 2 marks a wrong command line, apart from the 1 that means the images differ or could not be
     read. */
  return 2;
}
