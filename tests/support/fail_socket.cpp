// Preloaded into a program under test, fails every socket() with EMFILE, as
// a process out of descriptors sees it.
#include <cerrno>

extern "C" int socket(int, int, int) {
  errno = EMFILE;
  return -1;
}
