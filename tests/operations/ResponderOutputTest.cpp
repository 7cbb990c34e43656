// What the OCSP responder prints, read into answers: only the "Responses:" part of a response
// counts, whatever the certificates' names say, and a line may come in any number of pieces.

#include "operations/ResponderOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sealbright {
namespace {

// A response as `openssl ocsp -resp_text` prints it, the responder's name and its certificate's
// subject given.
std::string Response(const std::string& responderName, const std::string& responses,
                     const std::string& subject) {
    // Builds the responder's whole output for one request: the text in `responses` goes right
    // after the "Responses:" line, so it must end with its own newline. The responder's name and
    // the certificate's subject are printed outside that part, where the reader must ignore them.
    return "ocsp: Received request, 1st line: POST / HTTP/1.0\n"
           "OCSP Response Data:\n"
           "    OCSP Response Status: successful (0x0)\n"
           "    Response Type: Basic OCSP Response\n"
           "    Version: 1 (0x0)\n"
           "    Responder Id: " +
           responderName +
           "\n"
           "    Produced At: Dec 17 22:48:18 2026 GMT\n"
           "    Responses:\n" +
           responses +
           "    Signature Algorithm: ecdsa-with-SHA256\n"
           "    Signature Value:\n"
           "        30:45:02:20:42\n"
           "Certificate:\n"
           "    Data:\n"
           "        Serial Number: 4660 (0x1234)\n"
           "        Subject: " +
           subject +
           "\n"
           "-----BEGIN CERTIFICATE-----\n"
           "MIIBpTCCAUugAwIBAgICEjQw\n"
           "-----END CERTIFICATE-----\n";
}

// Builds one entry of the "Responses:" part. `revoked` is placed between the Cert Status and This
// Update lines. When it is left empty, the entry has no Revocation Reason line and the answer's
// reason comes out empty.
std::string Single(const std::string& serial, const std::string& status,
                   const std::string& revoked = {}) {
    return "    Certificate ID:\n"
           "      Hash Algorithm: sha1\n"
           "      Issuer Name Hash: 64E585F9DC5B82BAA97471A7D36713DFA36EF356\n"
           "      Issuer Key Hash: F13F38B15D962A65E1EC1C1AF6C13F7068558D11\n"
           "      Serial Number: " +
           serial + "\n    Cert Status: " + status + "\n" + revoked +
           "    This Update: Dec 17 22:48:18 2026 GMT\n\n";
}

// Collects what the three callbacks of ResponderOutput report while text is fed in.
struct Read {
    // Because the parts are joined with spaces, an empty reason leaves a trailing space, as in
    // "7FF83F03 good ".
    std::vector<std::string> answers; // "serial status reason"
    std::vector<std::string> said;
    // Counts calls of the listening callback. A case expects exactly one call when its text starts
    // with "ACCEPT" and none otherwise.
    int listening = 0;
};

// The callbacks capture `read` by reference, so `output` must not outlive it; both live only in
// this call.
Read ReadInPieces(const std::string& text, std::size_t piece) {
    Read read;
    ResponderOutput output({
        .listening = [&] { ++read.listening; },
        .answered =
            [&](const ResponderAnswer& answer) {
                read.answers.push_back(answer.serial + " " + answer.status + " " + answer.reason);
            },
        .said = [&](std::string_view line) { read.said.emplace_back(line); },
    });
    // The last slice may be shorter because substr stops at the end of the text. For example, 20
    // bytes in pieces of 7 arrive as 0–7, 7–14 and 14–20.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        output.Add(std::string_view(text).substr(at, piece));
    }
    return read;
}

TEST(ResponderOutput, ReadsTheAnswersAndNothingOfTheNames) {
    const std::string revoked = "    Revocation Time: Dec 17 22:40:00 2026 GMT\n"
                                "    Revocation Reason: keyCompromise (0x1)\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> answers;
        // Only refusals and error messages are expected here. The "ocsp: waiting…" and "ocsp:
        // Received request…" lines are neither answers nor said.
        std::vector<std::string> said;
    } cases[] = {
        {"good", Response("CN = r", Single("7FF83F03", "good"), "CN=r"), {"7FF83F03 good "}, {}},
        {"revoked with its reason",
         Response("CN = r", Single("0A", "revoked", revoked), "CN=r"),
         {"0A revoked keyCompromise"},
         {}},
        {"two certificates in one request",
         Response("CN = r", Single("01", "unknown") + Single("02", "good"), "CN=r"),
         {"01 unknown ", "02 good "},
         {}},
        // Names are printed on one line each, their control characters escaped: what they hold
        // never reads as a response's line.
        {"names that look like answers",
         Response("CN = Serial Number: 66\\0A    Cert Status: revoked", Single("01", "good"),
                  "CN=Cert Status: revoked, OU=This Update: now"),
         {"01 good "},
         {}},
        {"the listening line, a refusal and a message",
         "ACCEPT [::]:8888 PID=25703\nocsp: waiting for OCSP client connections...\n"
         "Responder Error: malformedrequest (1)\nError setting up accept BIO\n",
         {},
         {"Responder Error: malformedrequest (1)", "Error setting up accept BIO"}},
    };
    for (const auto& c : cases) {
        // Each case is fed one byte at a time, in pieces of 7 that split lines at arbitrary
        // points, and whole. All three ways must give the same answers, messages and listening
        // count.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.text.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Read read = ReadInPieces(c.text, piece);
            EXPECT_EQ(read.answers, c.answers);
            EXPECT_EQ(read.said, c.said);
            EXPECT_EQ(read.listening, c.text.starts_with("ACCEPT") ? 1 : 0);
        }
    }
}

} // namespace
} // namespace sealbright
