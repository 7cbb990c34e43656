#pragma once

#include <string>

namespace sealbright {

// A text that must not outlive its use in memory (a password, the bytes of a key file): wiped
// when the object goes, on every path.
class SecretText {
public:
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

} // namespace sealbright
