// Placeholder: the start order ends here until the main loop lands.
#include "startup/zarner_main.h"

namespace zarner {

int zarner_main() { return 0; }

}  // namespace zarner
