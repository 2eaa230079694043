// Random version-4 UUIDs from OpenSSL's random bytes.
#pragma once

#include <string>

namespace zarner {

// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower-case hex.
std::string uuid4();

}  // namespace zarner
