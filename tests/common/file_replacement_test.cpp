// Replacing a file whole through a private temporary file: the content, the
// mode, what a failure leaves, and that nothing planted at a temporary name,
// a link above all, is written through.
#include "common/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "common/errors.h"
#include "common/platform.h"
#include "support/temp_dir.h"

namespace zarner::test {
namespace {

namespace fs = std::filesystem;

// Names of the direct entries, links included under their own names. A set makes the comparison
// independent of the order in which the folder is listed.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits, so comparing with 0600 also rules those out.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(FileReplacement, NewContentWholeOwnerOnlyAndNothingLeftBeside) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
  };
  // The longer old content would show a tail if the new text were written over it in place.
  const Case cases[] = {{"no file yet", nullptr},
                        {"a longer file", "old content that is much longer than the new one\n"},
                        {"a file others could read", "old"}};
  // Under this mask a file created with 0666 would end up as 0644, which the 0600 check catches.
  // The mask belongs to the whole process, so the old one is put back at the end.
  const mode_t old_mask = ::umask(022);  // a usual mask: the mode must not come from it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path() / "file.txt";
    if (c.before != nullptr) {
      write_file(target, c.before);
      // Opens the old file to everyone (0777), so a replacement that copied the old mode would
      // fail the check.
      fs::permissions(target, fs::perms::all);
    }
    replace_file(target, "new\n", "test file");
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file.txt"});
  }
  ::umask(old_mask);
}

TEST(FileReplacement, LinksPlantedAtTheOldTemporaryNameOrTheTargetAreNeverWrittenThrough) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim";
  write_file(victim, "precious");
  const fs::path folder = dir.path() / "work";
  fs::create_directory(folder);
  const fs::path target = folder / "file.txt";
  // One link leads to an existing file, which a write would overwrite; the other leads nowhere,
  // and a write through it would create "dangling".
  fs::create_symlink(victim, folder / "file.txt.tmp");
  fs::create_symlink(dir.path() / "dangling", folder / "other.txt.tmp");

  replace_file(target, "new\n", "test file");
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(folder / "file.txt.tmp"));
  EXPECT_FALSE(fs::exists(dir.path() / "dangling"));
  EXPECT_EQ(read_file(target), "new\n");

  // A link standing at the target itself is replaced, not followed.
  fs::remove(target);
  // Writing through this link would change the victim and leave the link in place. The checks
  // below look for the opposite: the victim is untouched and the target is a plain file.
  fs::create_symlink(victim, target);
  replace_file(target, "newer\n", "test file");
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_file(target), "newer\n");
  // The planted links are still there and no further name has appeared, so the temporary file is
  // gone after both replacements.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"file.txt", "file.txt.tmp", "other.txt.tmp"}));
}

TEST(FileReplacement, FailuresNameTheFileAndLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    const char* target;  // inside the test folder
    const char* error;
  };
  // Either there is no folder to hold the file, or a non-empty folder stands where the file should
  // go.
  const Case cases[] = {
      {"missing folder", "no/such/file.txt", "cannot write test file: No such file or directory"},
      {"target is a folder", "folder", "cannot write test file: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    write_file(dir.path() / "folder" / "inside", "kept");
    try {
      replace_file(dir.path() / c.target, "new\n", "test file");
      FAIL() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // Also shows that the missing folders "no/such" were not created along the way.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"folder"});
    EXPECT_EQ(read_file(dir.path() / "folder" / "inside"), "kept");
  }
}

// This function reports failure as an errno value and not by throwing; 0 means the file was
// written.
TEST(NewPrivateFile, CreatedOnlyWhereNothingStands) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim";
  write_file(victim, "precious");
  fs::create_symlink(victim, dir.path() / "link");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  write_file(dir.path() / "file", "kept");

  // The dangling link is the telling case: a plain open with O_CREAT would follow it and create
  // "nowhere", while an exclusive create fails with EEXIST on any link.
  for (const char* name : {"link", "dangling", "file"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(write_new_private_file(dir.path() / name, "new"), EEXIST);
  }
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(read_file(dir.path() / "file"), "kept");

  EXPECT_EQ(write_new_private_file(dir.path() / "fresh", "new"), 0);
  EXPECT_EQ(read_file(dir.path() / "fresh"), "new");
  EXPECT_EQ(mode_of(dir.path() / "fresh"), 0600u);
}

}  // namespace
}  // namespace zarner::test
