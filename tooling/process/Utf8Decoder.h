#pragma once

#include <string>
#include <string_view>

namespace sealbright {

// Decodes a byte stream that arrives in pieces as one UTF-8 text. A character split between two
// pieces comes out whole with the second; a byte that cannot start or continue a character
// becomes U+FFFD. NUL bytes are characters like any other.
class Utf8Decoder {
public:
    // Appends the decoded text of `bytes` to `out`, keeping back an unfinished last character.
    void Decode(std::string_view bytes, std::string& out);
    // Appends what was kept back (an unfinished character, as U+FFFD) at the end of the stream.
    void Finish(std::string& out);

private:
    std::string pending_;
};

} // namespace sealbright
