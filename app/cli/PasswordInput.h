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
// leave the keys unencrypted. The messages call the secret as `secret` says ("PIN": "the PIN file
// pin.txt").
std::string ReadPasswordFile(const std::string& path, const char* secret = "password");

// The same, from standard input, read no further than the first line's end.
std::string ReadPasswordStdin(const char* secret = "password");

} // namespace sealbright::cli
