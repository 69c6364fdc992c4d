// Prints the output code page of the console it runs in, so that a check
// can see that a program run before it left the code page as it was.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u\n", ::GetConsoleOutputCP());
  return 0;
}
