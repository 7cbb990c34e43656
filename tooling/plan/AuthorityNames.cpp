#include "plan/AuthorityNames.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "parameters/CertificatePaths.h"
#include "record/AuthorityRecord.h"
#include "token/KeyPlace.h"
#include "x509/CertificateReader.h"

namespace sealbright {
namespace {

// The certificate of the name as read, or none when there is none that can be read (a damaged
// file is the replace question's, as it is for any other name).
std::optional<CertificateFacts> CertificateOf(std::string_view name) {
    const std::string path = CertificatePath(name);
    if (!Exists(path)) {
        return std::nullopt;
    }
    try {
        return ReadCertificate(path);
    } catch (const ReadError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> AuthorityMark(std::string_view name) {
    if (const std::string place = KeyPlacePath(name); Exists(place)) {
        return DisplayPath(place) + " says where its key lives";
    }
    if (const std::string record = RecordPath(name); Exists(record)) {
        return DisplayPath(record) + " is the record of what it issued";
    }
    if (const std::optional<CertificateFacts> certificate = CertificateOf(name);
        certificate && certificate->IsCA()) {
        return DisplayPath(CertificatePath(name)) + " is a CA certificate";
    }
    return std::nullopt;
}

void RequireFreeName(const NameUse& use) {
    const std::string field(use.field);
    // The request brings a key of its own: a key of the name would not belong to the certificate.
    if (const std::string key = KeyPath(use.name); use.requestKey != nullptr && Exists(key)) {
        throw InputError(DisplayPath(key) + " exists, and " + use.made +
                         " would not belong to that key: choose another " + field);
    }
    const std::optional<std::string> mark = AuthorityMark(use.name);
    if (!mark) {
        return;
    }
    if (use.authority && use.requestKey != nullptr) {
        if (const std::optional<CertificateFacts> certificate = CertificateOf(use.name);
            certificate && certificate->IsCA() && certificate->key == *use.requestKey) {
            return;
        }
    }
    throw InputError(std::string(use.name) +
                     " is the name of a certificate authority of the folder (" + *mark + "), and " +
                     use.made + " must not take its place: choose another " + field);
}

} // namespace sealbright
