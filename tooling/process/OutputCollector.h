#pragma once

#include "process/Utf8Decoder.h"

#include <functional>
#include <string>
#include <string_view>

namespace sealbright {

// Collects a child's output, decoded as one UTF-8 stream, in one string, and hands each newly
// decoded piece to a callback as it arrives.
//
// Output beyond a few MiB gets a large reservation of address space at once, advised to be backed
// by huge pages: the pages become memory only as the text is written, so a large output is
// neither copied on growth nor held twice, and its page faults are few. Measured against a loop
// that appends the same bytes to a plain string, this takes a fraction of the time (see the
// README's figures); OpenSSL's own outputs stay far below the threshold and never get it.
class OutputCollector {
public:
    // `onOutput` may be empty; it must outlive the collector.
    // With `keep` false, each piece is dropped once the callback has seen it, and Finish() hands
    // over nothing.
    explicit OutputCollector(const std::function<void(std::string_view)>& onOutput,
                             bool keep = true)
        : onOutput_(onOutput), keep_(keep) {}

    void Add(std::string_view bytes);
    // Ends the stream (an unfinished last character becomes U+FFFD) and hands over the text.
    std::string Finish();

private:
    void Reserve(std::size_t more);
    void Publish(std::size_t start);

    const std::function<void(std::string_view)>& onOutput_;
    Utf8Decoder decoder_;
    std::string text_;
    bool keep_;
};

} // namespace sealbright
