// Replacing a file whole: the new content goes to a new private file beside the
// target and is renamed over it, so a reader sees the old file or the new one,
// never half of one, and nothing planted at a temporary name is written through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarner {

// Writes `bytes` as the whole new content of `target`: into a file of a unique
// name in the target's folder, created exclusively (never through a link) and
// readable by its owner only, flushed to the disk, then renamed over the target.
// `crash_point_name`, when given, is the crash point between the write and the
// rename. On failure the temporary file is removed and FileError carries
// "cannot write ", `what` and the reason; the target is left as it was.
void replace_file(const std::filesystem::path& target, std::string_view bytes, const std::string& what,
                  const char* crash_point_name = nullptr);

}  // namespace zarner
