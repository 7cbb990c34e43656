#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sealbright::bench {

// A fresh temporary folder, with an empty "Certs" folder in it, as the working folder for the
// life of the object; then the previous working folder again, and the temporary one removed.
class TemporaryFolder {
public:
    TemporaryFolder() : previous_(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sealbright-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path_ = pattern;
        std::filesystem::current_path(path_);
        std::filesystem::create_directory("Certs");
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

} // namespace sealbright::bench
