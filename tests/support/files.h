// Files for tests on either system: whole-file reads and writes, and a
// temporary folder that goes away with everything in it.
#ifndef TESTS_SUPPORT_FILES_H
#define TESTS_SUPPORT_FILES_H

#include <string>

// The file's bytes; "" when it cannot be read.
std::string readFile(const std::string& path);
// False when the file could not be written whole.
bool writeFile(const std::string& path, const std::string& bytes);

// A new, empty folder below the system's temporary folder, named after
// `prefix`; removed on destruction, with whatever is in it, even where a test
// took away the owner's rights. path() is "" when no folder could be made.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& prefix = "tally-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

#endif
