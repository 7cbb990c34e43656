#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sealbright::test {

// Runs `body` in a forked child that has given up root for the unprivileged user and group 65534
// (tests run as root in CI, and root ignores file permissions), and returns the text the body
// returned, or a description of the exception it threw.
std::string RunUnprivileged(const std::function<std::string()>& body);
inline constexpr unsigned kUnprivilegedId = 65534;

// Hands a file or folder to the unprivileged user (only root can, and only root needs to).
void HandToUnprivilegedUser(const std::filesystem::path& path);

// Runs `body` in a forked child that has a mount namespace of its own with a small tmpfs
// (128 KiB) as the working folder, and returns what it reported; nullopt when the machine does
// not allow it (it needs root).
std::optional<std::string> OnSmallDisk(const std::function<std::string()>& body);

} // namespace sealbright::test
