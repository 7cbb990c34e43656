#include "OperationPlans.h"

#include "InputError.h"
#include "OpenSSLCommands.h"
#include "ParameterChecks.h"
#include "RequestConfiguration.h"
#include "SerialNumber.h"

namespace sealbright {
namespace {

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
    if (name == issuerName) {
        throw InputError("The " + std::string(nameField) + " must differ from the " +
                         std::string(issuerField));
    }
    const CertificateFiles files = FilesOf(name);
    OperationPlan plan;
    plan.configuration = RequestConfigurationText(parameters, variant);
    plan.issuer = IssuerOf(parameters, issuerName, std::move(missingAdvice));
    plan.replaced = {files.key, files.certificate};
    plan.steps = {
        GenerateKeyStep(parameters, files), RequestStep(parameters, files),
        SignStep(parameters, files, plan.issuer->files, RandomSerialNumber(), extensions)};
    return plan;
}

} // namespace

OperationPlan KeyPlan(const CertParameters& parameters) {
    CheckKeyParameters(parameters);
    const CertificateFiles files = FilesOf(parameters.KeyName);
    OperationPlan plan;
    plan.heading = "Generate key ...";
    plan.replaced = {files.key};
    plan.steps = {GenerateKeyStep(parameters, files)};
    return plan;
}

OperationPlan RootCAPlan(const CertParameters& parameters) {
    CheckCertificateParameters(parameters, "Root CA Name", parameters.CAName);
    const CertificateFiles files = FilesOf(parameters.CAName);
    OperationPlan plan;
    plan.heading = "Generate Root Certificate (CA) ...";
    plan.configuration = RequestConfigurationText(parameters, RequestVariant::Root);
    plan.replaced = {files.key, files.certificate};
    plan.steps = {GenerateKeyStep(parameters, files), SelfSignStep(parameters, files)};
    plan.closingLine = "Root Certificate generated";
    return plan;
}

OperationPlan SubCAPlan(const CertParameters& parameters) {
    OperationPlan plan = SignedPlan(parameters, "Sub CA Name", parameters.SubCAName, "Root CA Name",
                                    parameters.CAName, RequestVariant::SubordinateCA,
                                    kSubordinateCAExtensions, "generate the root CA first");
    plan.heading = "Generate Sub CA ...";
    plan.closingLine = "Sub CA Certificate generated";
    return plan;
}

OperationPlan UserCertPlan(const CertParameters& parameters) {
    OperationPlan plan = SignedPlan(
        parameters, "User Cert Name", parameters.UserName, "Sub CA Name", parameters.SubCAName,
        RequestVariant::UserCertificate, kUserCertificateExtensions, "generate the sub CA first");
    plan.heading = "Generate User Certificate ...";
    return plan;
}

} // namespace sealbright
