// The temporary name is the target's name, random hex and ".tmp": a name that
// nobody can guess ahead, and that is tried again when something stands there.
#include "common/file_replacement.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/crash_point.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/uuid.h"

namespace zarner {
namespace {

constexpr int kNameTries = 8;

std::filesystem::path temporary_name(const std::filesystem::path& target) {
  std::string random;
  for (char c : uuid4()) {
    if (c != '-') random += c;
  }
  return target.parent_path() / (target.filename().string() + "." + random.substr(0, 16) + ".tmp");
}

[[noreturn]] void fail(const std::string& what, const std::string& reason) {
  throw FileError("cannot write " + what + ": " + reason);
}

// The new file with the bytes in it, under a fresh name.
std::filesystem::path write_temporary(const std::filesystem::path& target, std::string_view bytes,
                                      const std::string& what) {
  int err = EEXIST;
  for (int i = 0; i < kNameTries && err == EEXIST; ++i) {
    std::filesystem::path tmp = temporary_name(target);
    err = write_new_private_file(tmp, bytes);
    if (err == 0) return tmp;
  }
  fail(what, std::strerror(err));
}

}  // namespace

void replace_file(const std::filesystem::path& target, std::string_view bytes, const std::string& what,
                  const char* crash_point_name) {
  const std::filesystem::path tmp = write_temporary(target, bytes, what);
  if (crash_point_name != nullptr) crash_point(crash_point_name);
  std::error_code rename_error;
  std::filesystem::rename(tmp, target, rename_error);
  if (rename_error) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    fail(what, rename_error.message());
  }
}

}  // namespace zarner
