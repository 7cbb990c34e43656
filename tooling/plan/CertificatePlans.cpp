/*
 * Turns the window's parameters into OperationPlans: the files an operation replaces, the ordered
 * steps that generate keys, requests and signatures and note them in the issuer's record, the
 * advice questions to ask first, and the lines shown at the end. Each plan function checks its
 * values and throws InputError before it returns a plan. The sub CA and user certificate plans
 * share SignedPlan, which signs either with an authority made before, read through ExistingIssuer
 * and its keyref, or with the new files of a plan built earlier in the same operation. ChainPlans
 * uses the second path to build the root, sub CA and user certificate in order, then checks that
 * their lifetimes nest.
 */
#include "plan/CertificatePlans.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "openssl/OpenSSLCommands.h"
#include "openssl/RequestConfiguration.h"
#include "parameters/ParameterChecks.h"
#include "plan/AdviceQuestions.h"
#include "plan/AuthorityNames.h"
#include "record/RecordSteps.h"
#include "token/KeyPlace.h"
#include "token/TokenChecks.h"
#include "token/TokenSteps.h"
#include "x509/NameConstraints.h"
#include "x509/SerialNumber.h"
#include "x509/SubjectAltName.h"

#include <ctime>

namespace sealbright {
namespace {

// Keeps a question only when advice is wanted (parameters.Advise). An empty question adds nothing,
// so callers pass any ...Question result straight in.
void Advise(OperationPlan& plan, const CertParameters& parameters,
            std::optional<std::string> question) {
    if (parameters.Advise && question) {
        plan.advice.push_back(std::move(*question));
    }
}

void AdviseOnKey(OperationPlan& plan, const CertParameters& parameters) {
    Advise(plan, parameters, KeySizeQuestion(parameters));
}

// Where the key of the authority `name`, made before, lives, its module named; a record of it
// that cannot be used is refused before anything runs.
std::optional<TokenKey> KeyPlaceOf(std::string_view name) {
    // A ReadError from an unusable keyref becomes an InputError, so the operation is refused as a
    // bad input during planning, before any step runs.
    try {
        return WithModule(ReadKeyPlace(name));
    } catch (const ReadError& error) {
        throw InputError(error.what());
    }
}

// The steps that make an authority's key and what its certificate is made from (the request,
// or with `selfSigned` the certificate itself): in a file, or on the options' token, its place
// then noted in Certs/NAME.keyref. A key made in a file over an authority whose key was on a
// token notes that too.
void AuthorityKeySteps(OperationPlan& plan, const CertParameters& parameters, std::string_view name,
                       bool selfSigned) {
    // A token key is planned only when the options place the key on a token. In that case the key
    // file is not replaced, but the certificate and the keyref are, and the request or self-sign
    // step uses the key through the engine.
    plan.newTokenKey = NewTokenKey(name, parameters.Options);
    const std::string place = KeyPlacePath(name);
    if (plan.newTokenKey) {
        const EngineKey engine = EngineKeyOf(*plan.newTokenKey);
        plan.replaced = {plan.files.certificate, place};
        // Order matters: the key must exist on the token before the request or self-signature uses
        // it, and its place is noted last.
        plan.steps = {GenerateTokenKeyStep(*plan.newTokenKey, parameters, plan.files),
                      selfSigned ? SelfSignStep(parameters, plan.files, &engine)
                                 : RequestStep(parameters, plan.files, &engine),
                      KeyPlaceStep(name, plan.newTokenKey)};
        return;
    }
    plan.replaced = {plan.files.key, plan.files.certificate};
    plan.steps = {GenerateKeyStep(parameters, plan.files),
                  selfSigned ? SelfSignStep(parameters, plan.files)
                             : RequestStep(parameters, plan.files)};
    // A keyref left from an earlier token key would still point at the token after a file key
    // replaces it. A KeyPlaceStep with no token key is therefore added to record the new place.
    if (Exists(place)) {
        plan.steps.push_back(KeyPlaceStep(name, std::nullopt));
    }
}

// Key, request and signature of a certificate that the authority `issuerName` signs. With
// `newIssuer`, that authority is made by the same operation, and its new files sign.
OperationPlan SignedPlan(const CertParameters& parameters, std::string_view nameField,
                         std::string_view name, std::string_view issuerField,
                         std::string_view issuerName, RequestVariant variant,
                         std::string_view extensions, std::string missingAdvice,
                         const OperationPlan* newIssuer) {
    CheckCertificateParameters(parameters, nameField, name);
    CheckFileName(issuerField, issuerName);
    // With equal names, the new key and certificate files would be the signing authority's own
    // files.
    if (name == issuerName) {
        throw InputError("The " + std::string(nameField) + " must differ from the " +
                         std::string(issuerField));
    }
    OperationPlan plan;
    plan.files = FilesOf(name);
    plan.configuration = RequestConfigurationText(parameters, variant, issuerName);
    IssuerFiles signing;
    // A key the same operation makes has the key password; one made before, the issuer's.
    std::string signingPassword = parameters.KeyPasswd;
    // An issuer made in the same operation signs with its new certificate and key, which are not
    // yet in place. If that issuer's key is on a token, signing switches to the engine and the
    // password is cleared, because the PIN is supplied instead.
    if (newIssuer != nullptr) {
        const CertificateFiles& issuer = newIssuer->files;
        signing = {issuer.newCertificate, issuer.newKey, issuer.certificate};
        if (newIssuer->newTokenKey) {
            signing.engine = EngineKeyOf(*newIssuer->newTokenKey);
        }
        if (signing.engine) {
            // The token's PIN opens it, on standard input once the operation has it.
            signingPassword.clear();
        }
    } else {
        // An issuer made before is read from the folder, and KeyPlaceOf may throw InputError here.
        // Whether its key is on a token decides if a password is passed at all.
        plan.issuer = ExistingIssuer(issuerName, std::move(missingAdvice));
        signing = SigningFilesOf(*plan.issuer);
        signingPassword = SigningPassword(signing, parameters);
    }
    AdviseOnKey(plan, parameters);
    // The end moment is needed only for advice. The stoll call relies on
    // CheckCertificateParameters having accepted ValidityCA; for example, "365" gives now plus
    // 31,536,000 seconds.
    if (parameters.Advise) {
        plan.certificateEnd =
            static_cast<long long>(std::time(nullptr)) + std::stoll(parameters.ValidityCA) * 86400;
    }
    plan.certificateShown = DisplayPath(plan.files.certificate);
    plan.subject = SubjectAttributes(parameters);
    // One serial is drawn and passed to both the sign step and the record step, so the record
    // names the serial the certificate gets.
    const std::string serial = RandomSerialNumber();
    // A sub CA's key may go on a token, as a root's may. A user certificate's key is made in a
    // file, with an ordinary request.
    if (variant == RequestVariant::SubordinateCA) {
        AuthorityKeySteps(plan, parameters, name, false);
    } else {
        plan.replaced = {plan.files.key, plan.files.certificate};
        plan.steps = {GenerateKeyStep(parameters, plan.files), RequestStep(parameters, plan.files)};
    }
    plan.steps.push_back(SignStep(plan.files, signing, signingPassword,
                                  {.extensions = std::string(extensions)}, parameters.ValidityCA,
                                  serial));
    // The issuer's record notes the new certificate, in the same commit.
    OpenedRecord record =
        OpenRecord({std::string(issuerName), signing, signingPassword, newIssuer == nullptr});
    plan.steps.insert(plan.steps.end(), record.steps.begin(), record.steps.end());
    // The record's own steps come first, then the entry for the new certificate, given by its made
    // path and serial.
    plan.steps.push_back(
        RecordValidStep(record, plan.files.newCertificate, plan.certificateShown, serial));
    plan.closingLines = std::move(record.takenIn);
    return plan;
}

OperationPlan SubCAPlanSignedBy(const CertParameters& parameters, const OperationPlan* newIssuer) {
    OperationPlan plan =
        SignedPlan(parameters, "Sub CA Name", parameters.SubCAName, "Root CA Name",
                   parameters.CAName, RequestVariant::SubordinateCA, kSubordinateCAExtensions,
                   "generate the root CA first", newIssuer);
    // Only an issuer read from the folder is marked; with a new issuer, plan.issuer stays empty.
    if (plan.issuer) {
        plan.issuer->signsAuthority = true;
    }
    plan.heading = "Generate Sub CA ...";
    plan.closingLines.emplace_back("Sub CA Certificate generated");
    return plan;
}

OperationPlan UserCertPlanSignedBy(const CertParameters& parameters,
                                   const OperationPlan* newIssuer) {
    OperationPlan plan =
        SignedPlan(parameters, "User Cert Name", parameters.UserName, "Sub CA Name",
                   parameters.SubCAName, RequestVariant::UserCertificate,
                   kUserCertificateExtensions, "generate the sub CA first", newIssuer);
    // The name check runs after SignedPlan, so any value SignedPlan refuses is reported first. It
    // covers only the user name here.
    RequireFreeName({"User Cert Name", parameters.UserName, "a user certificate"});
    plan.heading = "Generate User Certificate ...";
    const CertificateOptions& options = parameters.Options;
    const std::vector<AltName> names = UserCertificateNames(
        options.SubjectAltNames, parameters.CommonName, parameters.EmailAddress);
    // Held against the sub CA's name constraints: those its certificate holds, read when the
    // operation starts; or, for a sub CA made with it, those the options give it. A verifier
    // would refuse a certificate with a name outside them, so it is not made.
    plan.constrainedNames = ConstrainedNames{names, parameters.CommonName, parameters.EmailAddress};
    if (newIssuer != nullptr) {
        RequireAllowed(SubCASubtrees(PermittedSubtreesFor(options)), *plan.constrainedNames);
    }
    // When UserCertificateNames yields no name at all, the no-SAN question is added.
    if (names.empty()) {
        Advise(plan, parameters, NoSubjectAltNameQuestion(parameters.UserName + ".crt"));
    }
    Advise(plan, parameters, ServerValidityQuestion(parameters));
    return plan;
}

// Refuses a level that would end after the level above it.
void RequireWithinIssuer(const std::string& level, const std::string& days,
                         const std::string& issuer, const std::string& issuerDays) {
    // Validities are compared as whole numbers of days. Equal lifetimes pass, so "1825" against
    // "1825" is accepted, while "1826" against "1825" throws.
    if (std::stoll(days) > std::stoll(issuerDays)) {
        throw InputError("The " + level + " would end after the " + issuer + ": its validity (" +
                         days + " days) must not pass the " + issuer + "'s (" + issuerDays +
                         " days), as clients reject a certificate once its issuer has ended");
    }
}

void AdviseOnSameSubject(PlannedLevel& level, const PlannedLevel& issuer) {
    if (level.parameters.Advise &&
        SameName(NameOf(level.plan.subject), NameOf(issuer.plan.subject))) {
        level.plan.advice.push_back(
            SameSubjectQuestion(level.plan.certificateShown, issuer.plan.certificateShown));
    }
}

} // namespace

Issuer ExistingIssuer(std::string_view name, std::string missingAdvice) {
    return Issuer{FilesOf(name), std::move(missingAdvice), KeyPlaceOf(name)};
}

IssuerFiles SigningFilesOf(const Issuer& issuer) {
    const CertificateFiles& files = issuer.files;
    // For an existing issuer, the certificate file fills both certificate fields of IssuerFiles. A
    // keyref that names a token key adds the engine.
    IssuerFiles signing{files.certificate, files.key, files.certificate};
    if (issuer.token) {
        signing.engine = EngineKeyOf(*issuer.token);
    }
    return signing;
}

// Token keys are opened with the PIN, so no password is passed for them.
std::string SigningPassword(const IssuerFiles& signing, const CertParameters& parameters) {
    return signing.engine ? std::string() : IssuerPassword(parameters);
}

OperationPlan KeyPlan(const CertParameters& parameters) {
    CheckKeyParameters(parameters);
    RequireFreeName({"Key Name", parameters.KeyName, "a key"});
    OperationPlan plan;
    plan.files = FilesOf(parameters.KeyName);
    plan.heading = "Generate key ...";
    AdviseOnKey(plan, parameters);
    plan.replaced = {plan.files.key};
    plan.steps = {GenerateKeyStep(parameters, plan.files)};
    return plan;
}

OperationPlan RootCAPlan(const CertParameters& parameters) {
    // This function makes no RequireFreeName check, so a root made again under its own name
    // replaces its key, certificate and, for a token key, keyref.
    CheckCertificateParameters(parameters, "Root CA Name", parameters.CAName);
    OperationPlan plan;
    plan.files = FilesOf(parameters.CAName);
    plan.heading = "Generate Root Certificate (CA) ...";
    plan.configuration = RequestConfigurationText(parameters, RequestVariant::Root);
    AdviseOnKey(plan, parameters);
    plan.certificateShown = DisplayPath(plan.files.certificate);
    plan.subject = SubjectAttributes(parameters);
    AuthorityKeySteps(plan, parameters, parameters.CAName, true);
    plan.closingLines = {"Root Certificate generated"};
    return plan;
}

OperationPlan SubCAPlan(const CertParameters& parameters) {
    return SubCAPlanSignedBy(parameters, nullptr);
}

OperationPlan UserCertPlan(const CertParameters& parameters) {
    return UserCertPlanSignedBy(parameters, nullptr);
}

std::vector<PlannedLevel> ChainPlans(const CertParameters& parameters, const ChainChoice& choice) {
    CertParameters root = parameters;
    // Authorities without a chosen name get derived common names: a CommonName of "Example" gives
    // "Example Root CA" and "Example Sub CA", so by default no level shares its issuer's subject.
    root.CommonName =
        choice.rootCommonName.empty() ? parameters.CommonName + " Root CA" : choice.rootCommonName;
    root.ValidityCA = choice.rootDays;
    CertParameters sub = parameters;
    sub.CommonName =
        choice.subCommonName.empty() ? parameters.CommonName + " Sub CA" : choice.subCommonName;
    sub.ValidityCA = choice.subDays;

    std::vector<PlannedLevel> levels;
    // reserve(3) keeps levels[0] and levels[1] at fixed addresses while the next level is built
    // from a pointer to their plan.
    levels.reserve(3);
    levels.push_back({RootCAPlan(root), root});
    levels.push_back({SubCAPlanSignedBy(sub, &levels[0].plan), sub});
    levels.push_back({UserCertPlanSignedBy(parameters, &levels[1].plan), parameters});
    // Lifetimes are checked only after all three plans exist, so each level's own parameter errors
    // are reported first. The default 3650 and 1825 days pass when the user certificate's days do
    // not exceed 1825.
    RequireWithinIssuer("Sub CA", sub.ValidityCA, "Root CA", root.ValidityCA);
    RequireWithinIssuer("User Certificate", parameters.ValidityCA, "Sub CA", sub.ValidityCA);
    // The same-subject questions join the advice of the sub CA level and of the user certificate
    // level.
    AdviseOnSameSubject(levels[1], levels[0]);
    AdviseOnSameSubject(levels[2], levels[1]);
    return levels;
}

} // namespace sealbright
