// The exclusive file lock on a real file: a second holder is refused at once,
// the lock goes with its holder, a file left behind locks again, and a folder
// that is missing is an error naming the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/clock.h"
#include "common/errors.h"
#include "common/platform.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

TEST(FileLock, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
  TempDir dir;
  const std::string path = dir.file("store.db.lock");
  {
    std::optional<FileLock> first = FileLock::try_lock(path);
    ASSERT_TRUE(first);
    const double start = monotonic_seconds();
    EXPECT_FALSE(FileLock::try_lock(path)) << "one open file of the lock, another holder";
    EXPECT_LT(monotonic_seconds() - start, 0.5) << "the refusal does not wait";
  }
  EXPECT_TRUE(FileLock::try_lock(path)) << "the lock goes with its holder";
}

TEST(FileLock, AFileLeftBehindLocksAndItsTextIsReplaced) {
  TempDir dir;
  const std::string path = dir.file("store.db.lock");
  write_file(path, "123456789\nleft by a killed bot\n");
  std::optional<FileLock> lock = FileLock::try_lock(path);
  ASSERT_TRUE(lock);
  lock->write_text("42\n");
  EXPECT_EQ(read_file(path), "42\n");
  FileLock moved = std::move(*lock);
  lock.reset();
  EXPECT_FALSE(FileLock::try_lock(path)) << "a moved lock is still held";
}

TEST(FileLock, AMissingFolderIsAnErrorNamingTheFile) {
  TempDir dir;
  const std::string path = dir.file("missing/store.db.lock");
  try {
    FileLock::try_lock(path);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open the lock file " + path + ": No such file or directory");
  }
}

}  // namespace
}  // namespace zarner::test
