#pragma once

#include "base/UniqueFd.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace sealbright {

// The whole of a regular file, read without ever waiting: the file is opened non-blocking and
// never through a link, and refused at once, before a byte is read, when it is no regular file
// (a FIFO, a device, a folder, a link) or larger than `limit` bytes. Throws ReadError, whose
// message names the file as `shown`.
std::string ReadRegularFile(const std::string& path, std::size_t limit, std::string_view shown);

// Opens a regular file for appending, made with `mode` when missing, with the same care: never
// through a link, never waiting on a FIFO. Throws ReadError (NotRegular) for anything but a
// regular file, FileError when it cannot be opened.
UniqueFd OpenRegularFileToAppend(const std::string& path, unsigned mode, std::string_view shown);

// The largest certificate, request or key file read: far beyond a 16384-bit RSA key.
inline constexpr std::size_t kLargestCertificateFile = 1024 * 1024;

} // namespace sealbright
