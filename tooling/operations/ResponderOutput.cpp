#include "operations/ResponderOutput.h"

namespace sealbright {
namespace {

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The rest of `line` after `label`, when it starts with it.
bool After(std::string_view line, std::string_view label, std::string_view& rest) {
    if (!line.starts_with(label)) {
        return false;
    }
    rest = Trimmed(line.substr(label.size()));
    return true;
}

bool IsHex(std::string_view text) {
    return !text.empty() &&
           text.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

} // namespace

void ResponderOutput::Add(std::string_view piece) {
    pending_.append(piece);
    std::size_t start = 0;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos;
         end = pending_.find('\n', start)) {
        Line(std::string_view(pending_).substr(start, end - start));
        start = end + 1;
    }
    pending_.erase(0, start);
}

void ResponderOutput::Line(std::string_view raw) {
    const std::string_view line = Trimmed(raw);
    std::string_view rest;
    if (!inResponse_) {
        if (line == "OCSP Response Data:") {
            inResponse_ = true;
            inResponses_ = false;
        } else if (line.starts_with("ACCEPT ")) {
            if (events_.listening) {
                events_.listening();
            }
        } else if (!line.empty() && !line.starts_with("ocsp: Received request") &&
                   !line.starts_with("ocsp: waiting for OCSP client connections") && events_.said) {
            events_.said(line);
        }
        return;
    }
    if (line == "-----END CERTIFICATE-----") {
        inResponse_ = false;
        inResponses_ = false;
        return;
    }
    if (line == "Responses:") {
        inResponses_ = true;
        return;
    }
    if (!inResponses_) {
        return;
    }
    if (line == "Response Extensions:" || line.starts_with("Signature Algorithm:") ||
        line == "Certificate:") {
        inResponses_ = false;
    } else if (line == "Certificate ID:") {
        answer_ = {};
    } else if (After(line, "Serial Number:", rest) && IsHex(rest)) {
        answer_.serial = rest;
    } else if (After(line, "Cert Status:", rest)) {
        answer_.status = rest;
    } else if (After(line, "Revocation Reason:", rest)) {
        // "keyCompromise (0x1)"
        answer_.reason = rest.substr(0, rest.find(' '));
    } else if (After(line, "This Update:", rest) && !answer_.status.empty()) {
        if (events_.answered) {
            events_.answered(answer_);
        }
        answer_ = {};
    }
}

} // namespace sealbright
