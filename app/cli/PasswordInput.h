#pragma once

#include <stdexcept>
#include <string>

namespace sealbright::cli {

// A password that could not be read; the message names the source and the reason.
class PasswordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first line of the file, without its line end ("\n" or "\r\n"). Throws PasswordError when
// the file cannot be read or its first line is empty: asked for a password, an empty one would
// leave the keys unencrypted.
std::string ReadPasswordFile(const std::string& path);

// The same, from standard input, read no further than the first line's end.
std::string ReadPasswordStdin();

} // namespace sealbright::cli
