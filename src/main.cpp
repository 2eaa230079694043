// The zarner executable: the whole program lives in the library.
#include "app/program.h"

int main(int argc, char**) { return zarner::run_program(argc); }
