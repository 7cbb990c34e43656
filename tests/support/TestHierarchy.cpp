#include "TestHierarchy.h"

#include "RealOpenSSL.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "parameters/DefaultParameters.h"
#include "report/OperationLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace sealbright::test {

CertParameters TestParameters() {
    CertParameters parameters;
    parameters.KeySize = "1024";
    parameters.ValidityCA = "730";
    parameters.Country = "DE";
    parameters.State = "Bavaria";
    parameters.Location = "Munich";
    parameters.Organisation = "Sealbright Test";
    parameters.OrganisationalUnit = "Testing";
    parameters.CommonName = "Sealbright Test Root";
    parameters.EmailAddress = "ca@example.test";
    parameters.KeyName = "Key";
    parameters.CAName = "CA";
    parameters.SubCAName = "sub_CA";
    parameters.UserName = "User";
    return parameters;
}

CertParameters P256TestParameters() {
    CertParameters parameters = TestParameters();
    parameters.Options.Key = KeyType::EcdsaP256;
    return parameters;
}

void MakeHierarchy(const CertParameters& parameters) {
    using Operation = OperationOutcome (*)(const CertParameters&, OperationLog&, UserDialogs&,
                                           const CancelToken*);
    for (const Operation operation : {GenerateRootCA, GenerateSubCA, GenerateUserCert}) {
        TextLog log;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(operation(parameters, log, dialogs, nullptr).succeeded) << log.Text();
    }
}

std::string MakeLeaf(const std::string& name, const std::string& days) {
    CertParameters parameters = DefaultParameters();
    parameters.CommonName = name + ".lab.test";
    parameters.UserName = name;
    parameters.ValidityCA = days;
    parameters.Options.Key = KeyType::EcdsaP256;
    TextLog log;
    ScriptedDialogs dialogs;
    return GenerateUserCert(parameters, log, dialogs, nullptr).succeeded ? std::string()
                                                                         : log.Text();
}

std::string StatusInRecord(const std::string& authority, const std::string& serialHex) {
    WriteFile("status.cnf",
              "[ ca ]\ndefault_ca = c\n[ c ]\ndatabase = Certs/" + authority + ".index.txt\n");
    // -status ends with 1 even when it found the serial; its answer is the line it prints.
    return RunRealOpenSSL({"ca", "-config", "status.cnf", "-status", serialHex}).output;
}

std::vector<std::string> CertificateFolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("Certs")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace sealbright::test
