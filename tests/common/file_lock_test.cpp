// The exclusive file lock on a real file: a second holder is refused at once,
// the lock goes with its holder, a file left behind locks again, a folder
// that is missing is an error naming the file; a lock file is never a file
// behind a link; a lock on a file meets every path that leads to it; and only
// a held lock file tells what it says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/errors.h"
#include "common/platform.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

// Both attempts come from one process, so the lock has to belong to the holder object. A lock
// owned per process would be granted again to its owner, and the second attempt would wrongly
// succeed.
TEST(FileLock, ASecondHolderIsRefusedAtOnceUntilTheFirstLetsGo) {
  TempDir dir;
  const std::string path = dir.file("store.db.lock");
  {
    // The inner scope ends the life of `first`; its destruction is the only release here, and the
    // attempt after the brace depends on it.
    std::optional<FileLock> first = FileLock::try_lock(path);
    ASSERT_TRUE(first);
    const double start = monotonic_seconds();
    EXPECT_FALSE(FileLock::try_lock(path)) << "one open file of the lock, another holder";
    EXPECT_LT(monotonic_seconds() - start, 0.5) << "the refusal does not wait";
  }
  EXPECT_TRUE(FileLock::try_lock(path)) << "the lock goes with its holder";
}

// The old text is longer than the new one on purpose. Writing "42\n" over the start without
// cutting the file would leave "42\n456789\n" and the rest, so the exact comparison proves the
// truncation.
TEST(FileLock, AFileLeftBehindLocksAndItsTextIsReplaced) {
  TempDir dir;
  const std::string path = dir.file("store.db.lock");
  write_file(path, "123456789\nleft by a killed bot\n");
  std::optional<FileLock> lock = FileLock::try_lock(path);
  ASSERT_TRUE(lock);
  lock->write_text("42\n");
  EXPECT_EQ(read_file(path), "42\n");
  // Moving out of the optional leaves it engaged with an emptied lock. The reset then destroys
  // that shell, which must not release what `moved` now owns.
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

namespace fs = std::filesystem;

// Gives the message of the FileError that `call` throws, or an empty string if it returns
// normally. Other exception types pass through and fail the test, so an expected message can't be
// met by an unrelated error.
std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

TEST(FileLock, ALockFileIsNeverAFileBehindALinkAndNothingIsWrittenThrough) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim.txt", missing = dir.path() / "missing.txt";
  const fs::path lock = dir.path() / "store.db.lock";
  const std::string refusal = " not a plain file of the bot's own; it was left as it is: remove it, then start again";
  // `plant` puts one kind of obstacle at the lock path, and `error` is the whole message expected
  // for it, not a part.
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string error;
  };
  // The lambdas capture the paths by reference, so those must outlive this table. The folder case
  // differs from the rest: its message is the system's error from opening, without the advice to
  // remove the file.
  const Case cases[] = {
      {"a symbolic link", [&] { fs::create_symlink(victim, lock); },
       "the lock file " + lock.string() + " is a symbolic link," + refusal},
      {"a dangling symbolic link", [&] { fs::create_symlink(missing, lock); },
       "the lock file " + lock.string() + " is a symbolic link," + refusal},
      {"a hard link", [&] { fs::create_hard_link(victim, lock); },
       "the lock file " + lock.string() + " is a hard link (a second name of another file)," + refusal},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       "the lock file " + lock.string() + " is a named pipe (FIFO)," + refusal},
      {"a folder", [&] { fs::create_directory(lock); },
       "cannot open the lock file " + lock.string() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the name for the next plant, since creating a link, pipe or folder fails where
    // something already stands. Removing a link takes away the link alone, not the file it leads
    // to.
    fs::remove_all(lock);
    // Written anew in each round, so the check below speaks for this round alone. It also has to
    // come before the plant, because a hard link needs an existing file.
    write_file(victim, "precious");
    c.plant();
    EXPECT_EQ(error_of([&] { FileLock::try_lock(lock); }), c.error);
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(missing)) << "nothing made through the link";
  }
}

// The lock has to follow the file itself and not the spelling of its path; otherwise two programs
// could each hold the same store under different names.
TEST(FileLock, ALockOnAFileMeetsEveryPathThatLeadsToIt) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  const fs::path store = dir.path() / "data" / "zarner.db";
  // The second argument allows a missing file to be created. The later calls pass false: they
  // expect the file to be there and must not make one.
  std::optional<FileLock> held = FileLock::try_lock_target(store, true, "the store");
  ASSERT_TRUE(held);
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "a missing file is made empty";
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // All three links are made while the lock is held. The five paths below then reach one file:
  // directly, through a symbolic link, through a hard link, through "..", and through a linked
  // folder. Resolving links in the path would still miss the hard link, which is a full name of
  // its own.
  fs::create_symlink(store, dir.path() / "linked.db");
  fs::create_hard_link(store, dir.path() / "second-name.db");
  fs::create_directory_symlink(dir.path() / "data", dir.path() / "linked-data");
  for (const fs::path& path : {store, dir.path() / "linked.db", dir.path() / "second-name.db",
                               dir.path() / "data" / ".." / "data" / "zarner.db",
                               dir.path() / "linked-data" / "zarner.db"}) {
    EXPECT_FALSE(FileLock::try_lock_target(path, false, "the store")) << path;
  }
  held.reset();
  EXPECT_TRUE(FileLock::try_lock_target(dir.path() / "linked.db", false, "the store")) << "the lock went with it";
  // With creation off, a missing target is an error that carries the caller's wording, "the
  // store", and the path; the check after it confirms that the failed attempt left no empty file.
  EXPECT_EQ(error_of([&] { FileLock::try_lock_target(dir.path() / "missing.db", false, "the store"); }),
            "cannot open the store " + (dir.path() / "missing.db").string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir.path() / "missing.db"));
}

// The text counts only while someone holds the lock, so a process number left by a dead holder is
// not taken for a running one.
TEST(FileLock, OnlyAHeldLockFileTellsWhatItSays) {
  TempDir dir;
  const fs::path lock = dir.path() / "store.db.lock";
  EXPECT_FALSE(held_lock_text(lock)) << "missing";
  {
    std::optional<FileLock> held = FileLock::try_lock(lock);
    ASSERT_TRUE(held);
    held->write_text("4321\n/home/u/zarner-run\n");
    EXPECT_EQ(held_lock_text(lock), "4321\n/home/u/zarner-run\n");
    fs::create_symlink(lock, dir.path() / "linked.lock");
    // The file behind this link is held at this moment, so the empty answer can come only from
    // refusing the link.
    EXPECT_FALSE(held_lock_text(dir.path() / "linked.lock")) << "a link is not followed";
  }
  EXPECT_FALSE(held_lock_text(lock)) << "what no one holds is left over";
  EXPECT_TRUE(FileLock::try_lock(lock)) << "and reading it took no lock away";
}

}  // namespace
}  // namespace zarner::test
