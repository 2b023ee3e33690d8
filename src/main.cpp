// Process entry of the shipped program.
#include "program.h"

int main(int argc, char** argv) { return mivora::run_program(argc, argv); }
