#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sealbright {

// One answer of the OCSP responder: about which serial, and what it said.
struct ResponderAnswer {
    std::string serial; // upper-case hexadecimal, as the responder prints it ("00" for zero)
    std::string status; // "good", "revoked" or "unknown"
    std::string reason; // for "revoked": the reason it gave ("keyCompromise"), or empty
};

// Reads what `openssl ocsp` prints as a responder with -resp_text (ResponderCommand), line by
// line as it arrives:
//  - "ACCEPT [::]:8888 PID=..." once it listens;
//  - for each request, "ocsp: Received request, ...", then the response as text, from
//    "OCSP Response Data:" to the end of the responder certificate's PEM, whose "Responses:"
//    part holds, for each certificate asked about, "Serial Number: ...", "Cert Status: ...",
//    for a revoked one "Revocation Time: ..." and "Revocation Reason: ... (0x1)", then "This
//    Update: ...";
//  - "Responder Error: ..." for a request it did not answer with a status.
// Only the lines of the "Responses:" part count for an answer: the certificate printed after
// them has a "Serial Number:" of its own and a subject that anyone who made it chose, and the
// responder's name before them is such a subject too; the C library prints a control character
// of a name escaped, so no name starts a line of its own.
class ResponderOutput {
public:
    struct Events {
        std::function<void()> listening;
        std::function<void(const ResponderAnswer&)> answered;
        // A line that is neither of these nor part of a response: a message of the program's.
        std::function<void(std::string_view)> said;
    };
    explicit ResponderOutput(Events events) : events_(std::move(events)) {}

    void Add(std::string_view piece);

private:
    void Line(std::string_view line);

    Events events_;
    std::string pending_; // the start of a line whose end has not come yet
    bool inResponse_ = false;
    bool inResponses_ = false;
    ResponderAnswer answer_;
};

} // namespace sealbright
