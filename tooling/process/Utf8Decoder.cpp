#include "process/Utf8Decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sealbright {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the character that starts with `lead`, or 0 when no character starts so.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Whether `byte` may stand at position `index` (1-based after the lead) of a character that
// starts with `lead`: excludes overlong forms, surrogates and code points above U+10FFFF.
bool ValidContinuation(unsigned char lead, std::size_t index, unsigned char byte) {
    if ((byte & 0xC0) != 0x80) {
        return false;
    }
    if (index != 1) {
        return true;
    }
    switch (lead) {
    case 0xE0:
        return byte >= 0xA0;
    case 0xED:
        return byte <= 0x9F;
    case 0xF0:
        return byte >= 0x90;
    case 0xF4:
        return byte <= 0x8F;
    default:
        return true;
    }
}

std::size_t AsciiPrefix(const char* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ULL) {
            break;
        }
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80) {
        ++i;
    }
    return i;
}

// Decodes `bytes` into `out`; returns how many bytes at the end form an unfinished character.
std::size_t DecodeComplete(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t ascii = AsciiPrefix(bytes.data() + i, bytes.size() - i);
        out.append(bytes.data() + i, ascii);
        i += ascii;
        if (i == bytes.size()) {
            break;
        }
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = SequenceLength(lead);
        if (length == 0) {
            out.append(kReplacement);
            ++i;
            continue;
        }
        std::size_t seen = 1;
        while (seen < length && i + seen < bytes.size() &&
               ValidContinuation(lead, seen, static_cast<unsigned char>(bytes[i + seen]))) {
            ++seen;
        }
        if (seen == length) {
            out.append(bytes.data() + i, length);
            i += length;
        } else if (i + seen == bytes.size()) {
            return seen; // the rest of this character is still to come
        } else {
            out.append(kReplacement);
            i += seen;
        }
    }
    return 0;
}

} // namespace

void Utf8Decoder::Decode(std::string_view bytes, std::string& out) {
    if (!pending_.empty()) {
        // pending_ is the valid start of one character: finish it with the first bytes here.
        const auto lead = static_cast<unsigned char>(pending_[0]);
        const std::size_t length = SequenceLength(lead);
        while (!bytes.empty() && pending_.size() < length &&
               ValidContinuation(lead, pending_.size(), static_cast<unsigned char>(bytes[0]))) {
            pending_.push_back(bytes[0]);
            bytes.remove_prefix(1);
        }
        if (pending_.size() == length) {
            out.append(pending_);
        } else if (bytes.empty()) {
            return; // the rest of this character is still to come
        } else {
            out.append(kReplacement);
        }
        pending_.clear();
    }
    const std::size_t unfinished = DecodeComplete(bytes, out);
    pending_.assign(bytes.substr(bytes.size() - unfinished));
}

void Utf8Decoder::Finish(std::string& out) {
    if (!pending_.empty()) {
        out.append(kReplacement);
        pending_.clear();
    }
}

} // namespace sealbright
