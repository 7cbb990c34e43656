/*
 * Decides whether an authority's OCSP responder certificate can still serve, and plans the
 * certificate that replaces it. ResponderCertificateProblem reads both certificates and returns
 * the first reason it finds, or the empty text. ResponderCertificatePlan builds one OperationPlan:
 * key, request and signature, then the authority's record steps and the note of the new serial,
 * all in one commit. Both reach the responder's files through ResponderName.
 */
#include "plan/ResponderPlan.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "openssl/OpenSSLCommands.h"
#include "openssl/ResponderCommands.h"
#include "plan/CertificatePlans.h"
#include "record/RecordSteps.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"
#include "x509/SerialNumber.h"

#include <algorithm>
#include <ctime>

namespace sealbright {
namespace {

constexpr long long kDay = 86400;

// The responder's common name: the authority's own, marked as its responder's, or its file name
// for one that has none (or one too long for the mark, RFC 5280's 64 characters).
std::string ResponderCommonName(const CertificateFacts& authority, std::string_view name) {
    // An authority whose common name is "Sub CA" gives "Sub CA OCSP Responder"; an authority with
    // no common name gives its file name, as "sub_CA OCSP Responder".
    const std::string own = authority.subject.CommonName();
    const std::string marked = own + " OCSP Responder";
    return !own.empty() && marked.size() <= 64 ? marked : std::string(name) + " OCSP Responder";
}

// "2027-01-05", UTC.
std::string DayOf(std::time_t time) {
    // gmtime_r gives the UTC day whatever the local time zone is.
    std::tm parts{};
    char text[16] = {};
    ::gmtime_r(&time, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

} // namespace

std::string ResponderName(std::string_view authority) {
    return std::string(authority) + ".ocsp";
}

std::string ResponderCertificateProblem(std::string_view authority, std::time_t now) {
    const CertificateFiles files = FilesOf(ResponderName(authority));
    const std::string shown = DisplayPath(files.certificate);
    // Checked first so that a missing file is reported plainly rather than as a read error.
    if (!Exists(files.certificate)) {
        return shown + " was not found";
    }
    try {
        const CertificateFacts issuer = ReadCertificate(CertificatePath(authority));
        const CertificateFacts responder = ReadCertificate(files.certificate);
        if (!IsSignedBy(responder, issuer)) {
            return shown + " is not signed by " + issuer.path + " as it is now";
        }
        if (!responder.HasPurpose(kOcspSigningOid)) {
            return shown + " is no OCSP responder's certificate";
        }
        // The responder is made anew kResponderRenewDays before it ends, or when the authority
        // ends if that comes sooner. For a responder ending on day 10 under an authority ending on
        // day 100, this happens from day 8.
        const std::time_t renewAt =
            std::min<std::time_t>(responder.notAfter - kResponderRenewDays * kDay, issuer.notAfter);
        // A responder that ends with or after its authority is not renewed early. It serves until
        // it ends, since a new one could last no longer.
        if (now >= renewAt && responder.notAfter < issuer.notAfter) {
            return shown + " ends on " + DayOf(responder.notAfter);
        }
        if (now >= responder.notAfter) {
            return shown + " has ended";
        }
        // The responder's key is opened with no password, because the plan makes it without one.
        if (OpenPrivateKey(files.key, "", DisplayPath(files.key)).PublicKey() != responder.key) {
            return DisplayPath(files.key) + " is not the key of " + shown;
        }
    } catch (const ReadError& error) {
        return error.what();
    }
    return {};
}

OperationPlan ResponderCertificatePlan(const CertParameters& parameters, std::string_view authority,
                                       std::time_t now) {
    const std::string name = ResponderName(authority);
    CertParameters responder = parameters;
    // The issuer's key opens as it would for any signing operation; the new key has no password.
    responder.IssuerPasswd = IssuerPassword(parameters);
    responder.KeyPasswd.clear();
    responder.Advise = false;

    OperationPlan plan;
    plan.heading = "Make the OCSP responder's certificate ...";
    plan.files = FilesOf(name);
    plan.issuer = ExistingIssuer(authority, "an OCSP responder answers for an authority of " +
                                                std::string(kCertificateFolder) + " alone");
    CertificateFacts issuer;
    try {
        issuer = ReadCertificate(CertificatePath(authority));
    } catch (const ReadError& error) {
        throw InputError(error.what());
    }
    // Integer division floors the result: an authority ending in 3.5 days leaves 3, so the
    // responder gets min(7, 3) = 3 days.
    const long long left = (static_cast<long long>(issuer.notAfter) - now) / kDay;
    if (left < 1) {
        throw InputError(issuer.path +
                         " ends within a day: renew it before its responder signs for it");
    }
    const long long days = std::min(kResponderDays, left);
    responder.ValidityCA = std::to_string(days);
    plan.configuration = ResponderConfigurationText(ResponderCommonName(issuer, authority));
    plan.certificateShown = DisplayPath(plan.files.certificate);

    const IssuerFiles signing = SigningFilesOf(*plan.issuer);
    const std::string password = SigningPassword(signing, responder);
    const std::string serial = RandomSerialNumber();
    plan.steps = {GenerateKeyStep(responder, plan.files), RequestStep(responder, plan.files),
                  SignStep(plan.files, signing, password,
                           {.extensions = std::string(kResponderExtensions)}, responder.ValidityCA,
                           serial)};
    // The record belongs to the authority and is opened with the same signing files and password
    // as the signature.
    OpenedRecord record = OpenRecord({std::string(authority), signing, password, true});
    plan.steps.insert(plan.steps.end(), record.steps.begin(), record.steps.end());
    plan.steps.push_back(
        RecordValidStep(record, plan.files.newCertificate, plan.certificateShown, serial));
    // The record's own lines come first, then the line that names the new certificate and its last
    // day.
    plan.closingLines = std::move(record.takenIn);
    plan.closingLines.push_back(plan.certificateShown + " made: the OCSP responder of " +
                                issuer.path + " signs with it until " + DayOf(now + days * kDay));
    return plan;
}

} // namespace sealbright
