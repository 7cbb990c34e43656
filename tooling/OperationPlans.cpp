/*
 * Turns the parameters into an OperationPlan for each operation, checking them and throwing on bad
 * input before anything runs. The root plan generates a key and self-signs it, and the key plan
 * has the key step alone. The sub CA and user certificate plans share SignedPlan, which adds the
 * issuer to be checked plus key, request and signing steps. Advice questions are gathered only
 * when the parameters ask for advice, in the order they are added.
 */
#include "OperationPlans.h"

#include "AdviceQuestions.h"
#include "InputError.h"
#include "NameConstraints.h"
#include "OpenSSLCommands.h"
#include "ParameterChecks.h"
#include "RequestConfiguration.h"
#include "SerialNumber.h"
#include "SubjectAltName.h"

#include <ctime>

namespace sealbright {
namespace {

void Advise(OperationPlan& plan, const CertParameters& parameters,
            std::optional<std::string> question) {
    // A question function that returns nothing means there is nothing to ask.
    if (parameters.Advise && question) {
        plan.advice.push_back(std::move(*question));
    }
}

void AdviseOnKey(OperationPlan& plan, const CertParameters& parameters) {
    Advise(plan, parameters, KeySizeQuestion(parameters));
}

Issuer IssuerOf(const CertParameters& parameters, std::string_view name,
                std::string missingAdvice) {
    Issuer issuer;
    issuer.files = FilesOf(name);
    issuer.readCertificate = IssuerCertificateCommand(issuer.files);
    issuer.openKey = IssuerKeyCommand(parameters, issuer.files);
    issuer.missingAdvice = std::move(missingAdvice);
    return issuer;
}

// Key, request and signature of a certificate that the authority `issuerName` signs.
OperationPlan SignedPlan(const CertParameters& parameters, std::string_view nameField,
                         std::string_view name, std::string_view issuerField,
                         std::string_view issuerName, RequestVariant variant,
                         std::string_view extensions, std::string missingAdvice) {
    CheckCertificateParameters(parameters, nameField, name);
    CheckFileName(issuerField, issuerName);
    // Example: a sub CA named "CA" under a root CA also named "CA" would share the same files as
    // its issuer, so it is refused.
    if (name == issuerName) {
        throw InputError("The " + std::string(nameField) + " must differ from the " +
                         std::string(issuerField));
    }
    const CertificateFiles files = FilesOf(name);
    OperationPlan plan;
    plan.configuration = RequestConfigurationText(parameters, variant);
    plan.issuer = IssuerOf(parameters, issuerName, std::move(missingAdvice));
    AdviseOnKey(plan, parameters);
    // The end date serves only the advice that compares it with the issuer's end, so it is set
    // only under Advise.
    if (parameters.Advise) {
        plan.certificateEnd =
            static_cast<long long>(std::time(nullptr)) + std::stoll(parameters.ValidityCA) * 86400;
        plan.certificateShown = DisplayPath(files.certificate);
    }
    // The request is left out: it is never put in place, so it replaces nothing.
    plan.replaced = {files.key, files.certificate};
    // The steps run in this order, each using the temporary file the one before wrote. A new
    // random serial is drawn each time a plan is built.
    plan.steps = {
        GenerateKeyStep(parameters, files), RequestStep(parameters, files),
        SignStep(parameters, files, plan.issuer->files, RandomSerialNumber(), extensions)};
    return plan;
}

} // namespace

// No configuration, issuer or closing line is set: only the key is written.
OperationPlan KeyPlan(const CertParameters& parameters) {
    CheckKeyParameters(parameters);
    const CertificateFiles files = FilesOf(parameters.KeyName);
    OperationPlan plan;
    plan.heading = "Generate key ...";
    AdviseOnKey(plan, parameters);
    plan.replaced = {files.key};
    plan.steps = {GenerateKeyStep(parameters, files)};
    return plan;
}

OperationPlan RootCAPlan(const CertParameters& parameters) {
    CheckCertificateParameters(parameters, "Root CA Name", parameters.CAName);
    const CertificateFiles files = FilesOf(parameters.CAName);
    OperationPlan plan;
    plan.heading = "Generate Root Certificate (CA) ...";
    // The root has no issuer to check; its one signature is its own, from SelfSignStep.
    plan.configuration = RequestConfigurationText(parameters, RequestVariant::Root);
    AdviseOnKey(plan, parameters);
    plan.replaced = {files.key, files.certificate};
    plan.steps = {GenerateKeyStep(parameters, files), SelfSignStep(parameters, files)};
    plan.closingLine = "Root Certificate generated";
    return plan;
}

OperationPlan SubCAPlan(const CertParameters& parameters) {
    // The root CA signs the sub CA, and its absence is reported with the advice to generate it
    // first.
    OperationPlan plan = SignedPlan(parameters, "Sub CA Name", parameters.SubCAName, "Root CA Name",
                                    parameters.CAName, RequestVariant::SubordinateCA,
                                    kSubordinateCAExtensions, "generate the root CA first");
    plan.heading = "Generate Sub CA ...";
    plan.closingLine = "Sub CA Certificate generated";
    return plan;
}

OperationPlan UserCertPlan(const CertParameters& parameters) {
    // The sub CA signs the user certificate.
    OperationPlan plan = SignedPlan(
        parameters, "User Cert Name", parameters.UserName, "Sub CA Name", parameters.SubCAName,
        RequestVariant::UserCertificate, kUserCertificateExtensions, "generate the sub CA first");
    plan.heading = "Generate User Certificate ...";
    const CertificateOptions& options = parameters.Options;
    const std::vector<AltName> names = UserCertificateNames(
        options.SubjectAltNames, parameters.CommonName, parameters.EmailAddress);
    // The sub CA's constraints as the options in force set them: a verifier would refuse a
    // certificate with a name outside them, so it is not made.
    if (const std::vector<PermittedSubtree> subtrees = PermittedSubtreesFor(options);
        !subtrees.empty()) {
        // An empty list means the options set no constraints, and the check is skipped.
        RequirePermitted(
            subtrees, NamesUnderConstraints(names, parameters.CommonName, parameters.EmailAddress));
    }
    // With no subject alternative names at all, the user is asked whether to go on.
    if (names.empty()) {
        Advise(plan, parameters, NoSubjectAltNameQuestion(parameters.UserName + ".crt"));
    }
    // Added last, so it follows the key question from SignedPlan and any no-name question.
    Advise(plan, parameters, ServerValidityQuestion(parameters));
    return plan;
}

} // namespace sealbright
