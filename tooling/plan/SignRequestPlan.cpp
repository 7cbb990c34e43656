#include "plan/SignRequestPlan.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "openssl/OpenSSLCommands.h"
#include "openssl/RequestConfiguration.h"
#include "parameters/ParameterChecks.h"
#include "plan/AdviceQuestions.h"
#include "plan/AuthorityNames.h"
#include "plan/CertificatePlans.h"
#include "record/RecordSteps.h"
#include "x509/CertificateReader.h"
#include "x509/NameConstraints.h"
#include "x509/SerialNumber.h"

#include <algorithm>
#include <ctime>

namespace sealbright {
namespace {

// The key type whose keyUsage a user certificate for the key gets: RSA's adds keyEncipherment,
// which keys that only sign (ECDSA, EdDSA) lack.
KeyType KeyTypeOf(const PublicKeyFacts& key) {
    switch (key.type) {
    case PublicKeyType::Rsa:
        return KeyType::Rsa;
    case PublicKeyType::Ec:
        return key.curve == "P-384" ? KeyType::EcdsaP384 : KeyType::EcdsaP256;
    case PublicKeyType::Ed25519:
    case PublicKeyType::Ed448:
    case PublicKeyType::Other:
        break;
    }
    return KeyType::Ed25519;
}

// "the request req.csr"
std::string RequestShown(const SignRequestChoice& choice) {
    return "the request " + DisplayPath(choice.request);
}

} // namespace

std::string DefaultCertificateName(std::string_view requestFile) {
    const std::size_t slash = requestFile.rfind('/');
    std::string_view base =
        slash == std::string_view::npos ? requestFile : requestFile.substr(slash + 1);
    if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    return std::string(base);
}

std::vector<AltName> RequestAltNames(const RequestFacts& request) {
    std::vector<AltName> names;
    if (!request.subjectAltNames) {
        return names;
    }
    const GeneralNames& held = *request.subjectAltNames;
    if (!held.uri.empty() || !held.other.empty()) {
        const std::string first = held.uri.empty() ? held.other.front() : "URI:" + held.uri.front();
        throw InputError(request.path + " asks for the name " + first +
                         ", of a kind Sealbright does not put into certificates: give the "
                         "certificate's names instead");
    }
    const auto take = [&](const std::vector<std::string>& values, AltNameType type) {
        for (const std::string& value : values) {
            const std::optional<AltName> name = ParseAltName(value);
            if (!name || name->Type != type) {
                throw InputError(request.path + " asks for \"" + value + "\" as a " +
                                 KindOfName(type) +
                                 ", which it is not: give the certificate's names "
                                 "instead");
            }
            if (std::none_of(names.begin(), names.end(),
                             [&](const AltName& kept) { return SameAltName(kept, *name); })) {
                names.push_back(*name);
            }
        }
    };
    take(held.dns, AltNameType::Dns);
    take(held.ip, AltNameType::Ip);
    take(held.email, AltNameType::Email);
    return names;
}

std::vector<AltName> SignedNames(const RequestFacts& request, const SignRequestChoice& choice) {
    const std::string commonName = request.subject.CommonName();
    const std::string email = request.subject.Value("emailAddress");
    if (choice.names) {
        return UserCertificateNames(*choice.names, commonName, email);
    }
    if (request.subjectAltNames) {
        return RequestAltNames(request);
    }
    return UserCertificateNames({}, commonName, email);
}

std::string NamesText(const std::vector<AltName>& names) {
    return names.empty() ? std::string("none") : SubjectAltNameValue(names);
}

std::string SignRequestQuestion(const RequestFacts& request, const SignRequestChoice& choice,
                                const CertParameters& parameters,
                                const std::vector<AltName>& names) {
    const std::string name =
        choice.name.empty() ? DefaultCertificateName(choice.request) : choice.name;
    std::string question = "Sign " + RequestShown(choice) + " (subject " +
                           (request.subject.text.empty() ? "empty" : request.subject.text);
    if (!choice.subCA) {
        question += "; names " + NamesText(names);
    }
    question += "; key " + request.key.Description() + ", SHA-256 " + request.key.sha256 + ") as " +
                DisplayPath(CertificatePath(name)) + ", ";
    question += choice.subCA
                    ? "a subordinate certificate authority signed by " +
                          DisplayPath(CertificatePath(parameters.CAName))
                    : "a " + PurposeName(parameters.Options.Purpose) + " certificate signed by " +
                          DisplayPath(CertificatePath(parameters.SubCAName));
    return question + ", for " + parameters.ValidityCA + " days?";
}

OperationPlan SignRequestPlan(const CertParameters& parameters, const SignRequestChoice& choice,
                              const RequestFacts& request) {
    const std::string name =
        choice.name.empty() ? DefaultCertificateName(choice.request) : choice.name;
    CheckFileName("Certificate Name", name);
    const char* issuerField = choice.subCA ? "Root CA Name" : "Sub CA Name";
    const std::string& issuerName = choice.subCA ? parameters.CAName : parameters.SubCAName;
    CheckFileName(issuerField, issuerName);
    if (name == issuerName) {
        throw InputError(std::string("The Certificate Name must differ from the ") + issuerField);
    }
    CheckPassword(parameters.KeyPasswd);
    if (parameters.IssuerPasswd) {
        CheckPassword(*parameters.IssuerPasswd);
    }
    CheckValidity(parameters.ValidityCA, static_cast<long long>(std::time(nullptr)));

    // RFC 5280 4.1.2.6: a certificate without a subject needs a critical subjectAltName.
    if (request.subject.attributes.empty()) {
        throw InputError(request.path + " has an empty subject, which Sealbright does not sign");
    }
    // The RSA keys Sealbright would make itself, as for a key of its own (CheckKeySize).
    if (request.key.type == PublicKeyType::Rsa &&
        (request.key.bits < kMinRsaKeyBits || request.key.bits > kMaxRsaKeyBits)) {
        throw InputError(request.path + " holds an RSA key of " + std::to_string(request.key.bits) +
                         " bits, which Sealbright does not sign: RSA keys must have " +
                         std::to_string(kMinRsaKeyBits) + " to " + std::to_string(kMaxRsaKeyBits) +
                         " bits");
    }
    RequireFreeName({"Certificate Name", name, "the certificate of " + RequestShown(choice),
                     &request.key, choice.subCA});
    OperationPlan plan;
    plan.files = FilesOf(name);
    plan.heading = choice.subCA ? "Sign Request as a Sub CA ..." : "Sign Request ...";
    CertificateOptions options = parameters.Options;
    options.Key = KeyTypeOf(request.key);
    std::vector<AltName> names;
    if (!choice.subCA) {
        names = SignedNames(request, choice);
        // Held against the sub CA's name constraints as its certificate holds them, as for a
        // user certificate.
        plan.constrainedNames = ConstrainedNames{names, request.subject.CommonName(),
                                                 request.subject.Value("emailAddress")};
    }
    const RequestVariant variant =
        choice.subCA ? RequestVariant::SubordinateCA : RequestVariant::UserCertificate;
    // Only Sealbright's own extensions: a request cannot ask itself into an authority.
    plan.configuration = SigningConfigurationText(options, variant, names, issuerName);
    plan.issuer = ExistingIssuer(issuerName, choice.subCA ? "generate the root CA first"
                                                          : "generate the sub CA first");
    plan.issuer->signsAuthority = choice.subCA;
    plan.certificateShown = DisplayPath(plan.files.certificate);
    plan.subject = request.subject.attributes;
    plan.replaced = {plan.files.certificate};
    if (!choice.confirmedRequest) {
        plan.advice.push_back(SignRequestQuestion(request, choice, parameters, names));
    }
    if (parameters.Advise) {
        if (std::optional<std::string> question = RequestKeyQuestion(request.key)) {
            plan.advice.push_back(std::move(*question));
        }
        plan.certificateEnd =
            static_cast<long long>(std::time(nullptr)) + std::stoll(parameters.ValidityCA) * 86400;
        if (!choice.subCA) {
            if (names.empty()) {
                plan.advice.push_back(NoSubjectAltNameQuestion(name + ".crt"));
            }
            if (std::optional<std::string> question = ServerValidityQuestion(parameters)) {
                plan.advice.push_back(std::move(*question));
            }
        }
    }

    const IssuerFiles signing = SigningFilesOf(*plan.issuer);
    const std::string password = SigningPassword(signing, parameters);
    const std::string serial = RandomSerialNumber();
    Step copy = RequestCopyStep(request.pem, plan.files, DisplayPath(choice.request));
    copy.check = [copied = plan.files.newRequest, key = request.key,
                  subject = request.subject.der] {
        const RequestFacts facts = ReadRequest(copied);
        return facts.key == key && facts.subject.der == subject
                   ? std::string()
                   : std::string("the copy does not hold the request that was read");
    };
    plan.steps = {std::move(copy),
                  SignStep(plan.files, signing, password,
                           {.extensions = std::string(choice.subCA ? kSubordinateCAExtensions
                                                                   : kUserCertificateExtensions)},
                           parameters.ValidityCA, serial)};
    // The signing authority's record notes the new certificate, in the same commit.
    OpenedRecord record = OpenRecord({issuerName, signing, password, true});
    plan.steps.insert(plan.steps.end(), record.steps.begin(), record.steps.end());
    plan.steps.push_back(
        RecordValidStep(record, plan.files.newCertificate, plan.certificateShown, serial));
    plan.closingLines = std::move(record.takenIn);
    plan.closingLines.push_back(plan.certificateShown + " signed from " + RequestShown(choice));
    return plan;
}

} // namespace sealbright
