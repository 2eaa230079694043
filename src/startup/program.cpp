// Placeholder until the start order lands.
#include "startup/program.h"

namespace zarner {

int run_program() { return 0; }

}  // namespace zarner
