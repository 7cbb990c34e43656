/*
 * Helpers the verify tests share to build certificate chains in the current working folder, either
 * through the application's own chain operation or with the real OpenSSL program for hand-made
 * certificates. MakeCertificate writes a request from the subject's key and signs it with "openssl
 * x509", or with "openssl ca" against a throwaway database when a start date is given. Every file
 * is written relative to the current path, so callers must be inside a scoped working folder, and
 * the files of an earlier call with the same names are overwritten.
 */
#include "TestChains.h"

#include "RealOpenSSL.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "parameters/DefaultParameters.h"
#include "report/OperationLog.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sealbright::test {

// It starts from the window's defaults, so only the password and the common name differ from them.
CertParameters DefaultChainParameters(const std::string& password) {
    CertParameters parameters = DefaultParameters();
    parameters.KeyPasswd = password;
    parameters.CommonName = "localhost";
    return parameters;
}

void MakeChainWithOperations(const CertParameters& parameters) {
    TextLog log;
    ScriptedDialogs dialogs;
    // ChainChoice{} is the default choice; the ASSERT ends only this helper on failure, and the
    // failure is still reported for the test.
    ASSERT_TRUE(GenerateChain(parameters, ChainChoice{}, log, dialogs).succeeded) << log.Text();
}

// The key is written without a password.
void MakeKey(const std::string& file, int bits) {
    RealOpenSSLOutput({"genpkey", "-algorithm", "RSA", "-pkeyopt",
                       "rsa_keygen_bits:" + std::to_string(bits), "-out", file});
}

void MakeCertificate(const CertificateRecipe& recipe) {
    WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
    // The extension lines go under section [x], which both signing branches select with
    // "-extensions x".
    WriteFile(recipe.file + ".ext", "[x]\n" + recipe.extensions);
    const std::string request = recipe.file + ".csr";
    // The request sits next to the certificate, as "user.crt.csr" for "user.crt".
    RealOpenSSLOutput(
        {"req", "-new", "-key", recipe.key, "-subj", recipe.subject, "-out", request});
    if (!recipe.startDate.empty()) {
        // Only "openssl ca" takes a start date.
        std::filesystem::create_directories("ca-db");
        WriteFile("ca-db/index.txt", "");
        WriteFile("ca-db/serial", "1000\n");
        WriteFile("ca.cnf", "[ca]\ndefault_ca = c\n[c]\ndatabase = ca-db/index.txt\n"
                            "new_certs_dir = ca-db\nserial = ca-db/serial\ndefault_md = sha256\n"
                            "policy = p\nunique_subject = no\n[p]\ncommonName = supplied\n");
        RealOpenSSLOutput({"ca",
                           "-batch",
                           "-notext",
                           "-config",
                           "ca.cnf",
                           "-cert",
                           recipe.issuer,
                           "-keyfile",
                           recipe.issuerKey,
                           "-in",
                           request,
                           "-out",
                           recipe.file,
                           "-startdate",
                           recipe.startDate,
                           "-enddate",
                           recipe.endDate,
                           "-extfile",
                           recipe.file + ".ext",
                           "-extensions",
                           "x"});
        // On this path `days` is not used; the dates come only from startDate and endDate.
        return;
    }
    std::vector<std::string> arguments = {
        "x509",        "-req",      "-in",      request,
        "-days",       recipe.days, "-extfile", recipe.file + ".ext",
        "-extensions", "x",         "-out",     recipe.file};
    // Without an issuer, the certificate is self-signed with its own key.
    if (recipe.issuer.empty()) {
        arguments.insert(arguments.end(), {"-signkey", recipe.key});
    } else {
        // Every issued certificate gets the same serial, 0x4242.
        arguments.insert(arguments.end(), {"-CA", recipe.issuer, "-CAkey", recipe.issuerKey,
                                           "-set_serial", "0x4242"});
    }
    RealOpenSSLOutput(arguments);
}

} // namespace sealbright::test
