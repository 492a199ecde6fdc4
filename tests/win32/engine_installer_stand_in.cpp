// Stands in for the equalizer engine's installer in test packages: the
// package ships a file at its place, and a run of it says what it is.
#include <cstdio>

int main() {
  std::fputs("engine installer stand-in: the test package ships no engine\n", stderr);
  return 1;
}
