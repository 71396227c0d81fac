#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    return static_cast<bool>(out);
}

namespace {

namespace fs = std::filesystem;

// Gives the owner every right on each folder below `root`, so that
// remove_all can list and empty it.
void makeRemovable(const fs::path& root) {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto entry = fs::recursive_directory_iterator(root, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return;
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / (prefix + "-" + std::to_string(entropy()));
        // create_directory is false for a name already taken: try another.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
        if (error) return;
    }
}

TemporaryFolder::~TemporaryFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    if (!fs::exists(fs::symlink_status(path_, ignored))) return;
    // A test took some rights away: give them back and try again.
    makeRemovable(path_);
    fs::remove_all(path_, ignored);
}
