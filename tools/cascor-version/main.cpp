// Prints the library version, "Cascor 2.747".
#include <cstdio>

#include <cascor/CascorC.h>

int main() {
  CascorVersion v = CascorLibraryVersion();
  std::printf("Cascor %lld.%lld\n", static_cast<long long>(v.major), static_cast<long long>(v.minor));
  return 0;
}
