// Per-test temporary directories and whole-file reads and writes, shared by every test
// area.
#pragma once

#include <string>
#include <vector>

namespace testfiles {

// A private directory made with mkdtemp under $TMPDIR (or /tmp), removed with everything
// in it when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries left in the directory, sorted.
    std::vector<std::string> entries() const;
    // Names of the conversion work files (QZ*.TMP) in the directory, sorted.
    std::vector<std::string> work_files() const;

  private:
    std::string path_;
};

std::string read_file(const std::string& path);
// Writes the bytes as the whole file; a file that cannot be written fails the test.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Names of the entries of a directory (without "." and ".."), sorted; none when it cannot
// be read.
std::vector<std::string> directory_entries(const std::string& path);

} // namespace testfiles
