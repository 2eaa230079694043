// Test helpers: a fresh temporary folder removed at the end of the test, and a
// guard that restores the process-wide settings after a test changed them.
#pragma once

#include <filesystem>
#include <string>

#include "common/settings.h"

namespace zarner::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as text.
  std::string file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Saves the settings on construction and puts them back on destruction.
class ScopedSettings {
 public:
  ScopedSettings() : saved_(settings()) {}
  ~ScopedSettings() { mutable_settings() = saved_; }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  Settings& operator*() { return mutable_settings(); }
  Settings* operator->() { return &mutable_settings(); }

 private:
  Settings saved_;
};

// Reads a whole file as bytes ("" when missing).
std::string read_file(const std::filesystem::path& path);

// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Writes bytes to a file, replacing it, and makes it readable and writable by
// its owner only, as a settings file holding a secret should be.
void write_private_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zarner::test
