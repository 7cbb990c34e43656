#include "plan/RenewPlan.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/RegularFile.h"
#include "base/SecretText.h"
#include "base/TemporaryNames.h"
#include "openssl/OpenSSLCommands.h"
#include "openssl/RequestConfiguration.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/AdviceQuestions.h"
#include "record/RecordSteps.h"
#include "token/TokenChecks.h"
#include "token/TokenSteps.h"
#include "x509/NameConstraints.h"
#include "x509/SerialNumber.h"

#include <ctime>

namespace sealbright {
namespace {

constexpr long long kDay = 24 * 60 * 60;
// Far above any certificate or key file.
constexpr std::size_t kKeptLimit = 16 * 1024 * 1024;

// The step that keeps a file of the folder under another name, byte for byte, in the commit that
// puts the new files in place; checked to hold the old file's bytes.
Step KeepStep(const std::string& file, const std::string& keptAs, mode_t mode) {
    Step step;
    step.description = "keep " + DisplayPath(file) + " as " + DisplayPath(keptAs);
    step.kind = StepCopy{file};
    step.madeFile = TemporaryNameFor(keptAs);
    step.target = keptAs;
    step.mode = mode;
    step.check = [file, copy = step.madeFile, shown = DisplayPath(keptAs)]() -> std::string {
        const SecretText old(ReadRegularFile(file, kKeptLimit, DisplayPath(file)));
        const SecretText kept(ReadRegularFile(copy, kKeptLimit, shown));
        return old.Text() == kept.Text()
                   ? std::string()
                   : shown + " does not hold the bytes of " + DisplayPath(file);
    };
    return step;
}

// The key of a new key's type and size: the old key's.
void TakeKeyType(CertParameters& parameters, const PublicKeyFacts& key) {
    switch (key.type) {
    case PublicKeyType::Rsa:
        parameters.Options.Key = KeyType::Rsa;
        parameters.KeySize = std::to_string(key.bits);
        return;
    case PublicKeyType::Ec:
        if (key.curve == "P-256" || key.curve == "P-384") {
            parameters.Options.Key = key.curve == "P-256" ? KeyType::EcdsaP256 : KeyType::EcdsaP384;
            return;
        }
        break;
    case PublicKeyType::Ed25519:
        parameters.Options.Key = KeyType::Ed25519;
        return;
    case PublicKeyType::Ed448:
    case PublicKeyType::Other:
        break;
    }
    throw InputError("A new key cannot be made of the type of this certificate's key (" +
                     key.Description() + "): Sealbright makes RSA, ECDSA P-256 and P-384, " +
                     "and Ed25519 keys");
}

// The certificate's subject alternative names of the kinds that name constraints restrict.
std::vector<AltName> AltNamesOf(const CertificateFacts& facts) {
    std::vector<AltName> names;
    if (facts.subjectAltNames) {
        for (const auto& [type, values] :
             {std::pair{AltNameType::Dns, &facts.subjectAltNames->dns},
              std::pair{AltNameType::Ip, &facts.subjectAltNames->ip},
              std::pair{AltNameType::Email, &facts.subjectAltNames->email}}) {
            for (const std::string& value : *values) {
                names.push_back({type, value});
            }
        }
    }
    return names;
}

// "2027-12-17"
std::string DateText(long long time) {
    const std::time_t when = static_cast<std::time_t>(time);
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

} // namespace

long long LifetimeDays(const CertificateFacts& facts) {
    const long long seconds =
        static_cast<long long>(facts.notAfter) - static_cast<long long>(facts.notBefore);
    return seconds <= 0 ? 0 : (seconds + kDay / 2) / kDay;
}

std::string KeptName(std::string_view name, const CertificateFacts& facts) {
    return std::string(name) + "." + facts.serialHex;
}

PlannedLevel RenewPlan(const CertParameters& parameters, const RenewChoice& choice,
                       const RenewedCertificate& old) {
    CheckFileName("name", choice.name);
    const long long now = static_cast<long long>(std::time(nullptr));
    const std::string days =
        choice.days.empty() ? std::to_string(LifetimeDays(old.facts)) : choice.days;
    CheckValidity(days, now);
    CheckPassword(parameters.KeyPasswd);
    const CertificateFacts& facts = old.facts;
    const bool root = old.issuerName.empty();

    PlannedLevel level{{}, parameters};
    CertParameters& renewal = level.parameters;
    renewal.ValidityCA = days;
    // What the advice holds the certificate to: its own purpose, not the folder's options.
    renewal.Options.Purpose = facts.HasPurpose(kClientAuthOid) && !facts.HasPurpose(kServerAuthOid)
                                  ? CertificatePurpose::TlsClient
                                  : CertificatePurpose::TlsServer;
    if (choice.newKey && old.token) {
        // Its key stays on the token, where nothing copies it out: a new key there would be a
        // new authority, made with "Gen Root CA" or "Gen Sub CA" on the token.
        throw InputError(DisplayPath(CertificatePath(choice.name)) + " has its key on " +
                         TokenShown(old.token->token) +
                         ", and a renewal keeps that key: renew it without a new key");
    }
    if (choice.newKey) {
        TakeKeyType(renewal, facts.key);
        CheckKeySizeOf(renewal);
    }

    OperationPlan& plan = level.plan;
    plan.files = FilesOf(choice.name);
    const CertificateFiles& files = plan.files;
    plan.heading = "Renew " + DisplayPath(files.certificate) + " ...";
    plan.configuration = RenewalConfigurationText();
    plan.certificateShown = DisplayPath(files.certificate);
    plan.subject = facts.subject.attributes;
    const std::string kept = KeptName(choice.name, facts);
    const std::string keptCertificate = CertificatePath(kept);
    const std::string keptKey = KeyPath(kept);
    const bool keepKey = choice.newKey && old.keyExists;
    plan.replaced = {keptCertificate};
    if (keepKey) {
        plan.replaced.push_back(keptKey);
    }
    if (renewal.Advise) {
        if (choice.newKey) {
            if (std::optional<std::string> question = KeySizeQuestion(renewal)) {
                plan.advice.push_back(std::move(*question));
            }
            if (old.signedInForce > 0) {
                plan.advice.push_back(NewAuthorityKeyQuestion(
                    DisplayPath(CertificatePath(choice.name)), old.signedInForce));
            }
        }
        if (!facts.IsCA()) {
            if (!facts.subjectAltNames || facts.subjectAltNames->Empty()) {
                plan.advice.push_back(NoSubjectAltNameQuestion(choice.name + ".crt"));
            }
            if (std::optional<std::string> question = ServerValidityQuestion(renewal)) {
                plan.advice.push_back(std::move(*question));
            }
        }
        plan.certificateEnd = now + std::stoll(days) * kDay;
        if (std::optional<std::string> question = SignedEndAfterIssuerQuestion(
                DisplayPath(CertificatePath(choice.name)), *plan.certificateEnd, old.signedEnds)) {
            plan.advice.push_back(std::move(*question));
        }
    }
    if (!facts.IsCA()) {
        // Held against the issuer's name constraints as its certificate holds them now.
        plan.constrainedNames = ConstrainedNames{AltNamesOf(facts), facts.subject.CommonName(),
                                                 facts.subject.Value("emailAddress")};
    }

    const std::string serial = RandomSerialNumber();
    plan.steps.push_back(KeepStep(files.certificate, keptCertificate, 0666));
    if (keepKey) {
        plan.steps.push_back(KeepStep(files.key, keptKey, 0600));
    }
    // The key the request holds: the new one where it is while the operation runs, or the
    // certificate's own.
    const std::string& key = choice.newKey ? files.newKey : files.key;
    if (choice.newKey) {
        plan.steps.push_back(GenerateKeyStep(renewal, files));
    }
    // An authority's own key on a token is checked as an issuer's is, and reached through the
    // engine.
    std::optional<EngineKey> ownEngine;
    if (old.token) {
        plan.ownTokenKey = Issuer{files, "there is nothing to renew", old.token};
        ownEngine = EngineKeyOf(*old.token);
    }
    const EngineKey* onToken = ownEngine ? &*ownEngine : nullptr;
    const std::string ownPassword = onToken != nullptr ? std::string() : renewal.KeyPasswd;
    Step request = RenewalRequestStep(files.certificate, key, ownPassword, files, onToken);
    if (!choice.newKey) {
        request.keptKey = facts.key;
    }
    plan.steps.push_back(std::move(request));

    // The old certificate's extensions are taken over; the key identifiers are made afresh.
    SigningProfile profile{.extensions = std::string(kRenewalExtensions), .copyExtensions = true};
    RecordedAuthority authority;
    if (root) {
        // Its own key signs it; the root's record notes what that key signed, itself included.
        profile.ownKey = true;
        authority = {choice.name,
                     {choice.newKey ? files.newCertificate : files.certificate, key,
                      files.certificate, ownEngine},
                     ownPassword,
                     true};
    } else {
        plan.issuer = ExistingIssuer(old.issuerName, "the authority that signed " +
                                                         DisplayPath(files.certificate) +
                                                         " must be there to renew it");
        const IssuerFiles signing = SigningFilesOf(*plan.issuer);
        authority = {old.issuerName, signing, SigningPassword(signing, renewal), true};
    }
    plan.steps.push_back(
        SignStep(files, authority.files, authority.password, profile, days, serial));
    OpenedRecord record = OpenRecord(authority);
    plan.steps.insert(plan.steps.end(), record.steps.begin(), record.steps.end());
    plan.steps.push_back(RecordRevokedStep(record, files.certificate, DisplayPath(keptCertificate),
                                           facts.serialHex, "superseded"));
    plan.steps.push_back(
        RecordValidStep(record, files.newCertificate, plan.certificateShown, serial));
    plan.closingLines = std::move(record.takenIn);
    plan.closingLines.push_back(
        plan.certificateShown + " renewed: serial " + RecordSerial(serial) + ", valid until " +
        DateText(now + std::stoll(days) * kDay) + "; the old one kept as " +
        DisplayPath(keptCertificate) + ", superseded" +
        (keepKey ? ", and its key as " + DisplayPath(keptKey) : std::string()));
    return level;
}

} // namespace sealbright
