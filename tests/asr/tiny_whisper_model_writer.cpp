// Writes the tiny test speech model to the path given, for tests that run in
// another language (the end-to-end tests install it into the real program).
#include <cstdio>

#include "tiny_whisper_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tiny_whisper_model_writer PATH\n");
    return 2;
  }
  return mivora::test::write_tiny_whisper_model(argv[1]) ? 0 : 1;
}
