/*
 * Turns an export choice into an OperationPlan whose steps each make one file under a temporary
 * name beside its target, either from PEM text already read or by an OpenSSL command, and each
 * carry a check that reads the made file back before it counts. ExportPlanFor covers the files of
 * one certificate, taking its issuers nearest first and root last, and its CRLs. AddPublishedFiles
 * appends DER certificates and CRLs for several authorities to a plan. Both list the targets as
 * files to be replaced and add a closing line for each file put in place.
 */
#include "plan/ExportPlan.h"

#include "base/Paths.h"
#include "base/TemporaryNames.h"
#include "openssl/OpenSSLCommands.h"
#include "parameters/CertificatePaths.h"
#include "x509/CertificateReader.h"
#include "x509/Pkcs12Reader.h"
#include "x509/PrivateKey.h"

#include <algorithm>

namespace sealbright {
namespace {

// Keeps the input order, so comparing two such lists also checks the order of the certificates.
std::vector<std::string> Fingerprints(const std::vector<CertificateFacts>& certificates) {
    std::vector<std::string> fingerprints;
    for (const CertificateFacts& certificate : certificates) {
        fingerprints.push_back(certificate.fingerprint);
    }
    return fingerprints;
}

// What a bundle must hold, in order; what is wrong with the one made, or nothing.
std::function<std::string()> HoldsInOrder(const std::string& made, const std::string& shown,
                                          std::vector<std::string> expected) {
    // The captures are copies because the check runs later, after the plan is built and the step
    // is moved. A missing, extra or reordered certificate makes the lists differ.
    return [made, shown, expected = std::move(expected)]() -> std::string {
        return Fingerprints(ReadCertificates(made, shown)) == expected
                   ? ""
                   : "it does not hold exactly the certificates it should, in their order";
    };
}

// Yields "a, b" for two certificates and an empty string for none.
std::string JoinedShown(const std::vector<CertificateFacts>& certificates) {
    std::string text;
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        text += (i == 0 ? "" : ", ") + certificates[i].path;
    }
    return text;
}

// A file step of the export: its temporary name beside its target.
Step FileStep(std::string description, const std::string& target, mode_t mode = 0666) {
    // The step writes to madeFile first, and the check reads that file. The target is only a
    // destination, and mode defaults to 0666.
    Step step;
    step.description = std::move(description);
    step.target = target;
    step.madeFile = TemporaryNameFor(target);
    step.mode = mode;
    return step;
}

// What is wrong with a made p12, or nothing.
std::string Pkcs12Problem(const Pkcs12Facts& p12, const std::string& certificate,
                          std::vector<std::string> issuers, bool legacy) {
    // Both sides are sorted so that the order in which the p12 stores its issuers does not matter.
    // For example, issuers {sub, root} match p12 others {root, sub}, but a duplicated or missing
    // issuer still fails.
    std::vector<std::string> others = p12.otherFingerprints;
    std::sort(others.begin(), others.end());
    std::sort(issuers.begin(), issuers.end());
    if (p12.certificateFingerprint != certificate || !p12.keyBelongs || others != issuers) {
        return "it does not hold the certificate, its key and its issuers";
    }
    const bool sha1Mac = p12.macAlgorithm == "sha1";
    // The non-empty test is needed because all_of is true on an empty list. Without it, a p12 with
    // no listed encryptions would pass as fully 3DES-protected.
    const bool allTripleDes =
        !p12.encryptions.empty() &&
        std::all_of(p12.encryptions.begin(), p12.encryptions.end(),
                    [](const std::string& pbe) { return pbe == "PBE-SHA1-3DES"; });
    const bool anyTripleDes = std::find(p12.encryptions.begin(), p12.encryptions.end(),
                                        "PBE-SHA1-3DES") != p12.encryptions.end();
    // Legacy needs both a SHA-1 MAC and 3DES on every part. Non-legacy fails if there is either a
    // SHA-1 MAC or 3DES on any part, so a mix fails both ways.
    if (legacy && !(sha1Mac && allTripleDes)) {
        return "it is not protected with PBE-SHA1-3DES and a SHA-1 MAC";
    }
    if (!legacy && (sha1Mac || anyTripleDes)) {
        return "it is protected with the old PBE-SHA1-3DES or a SHA-1 MAC";
    }
    return {};
}

} // namespace

// Trailing slashes are trimmed before joining, so ("./out//", "User", ".p12") gives
// "./out/User.p12". A lone "/" is not trimmed.
std::string ExportFile(std::string_view folder, std::string_view name, std::string_view suffix) {
    std::string path(folder);
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path.append("/").append(name).append(suffix);
}

OperationPlan ExportPlanFor(const ExportChoice& choice, const CertificateFacts& certificate,
                            const std::vector<CertificateFacts>& issuers,
                            const std::vector<CrlFacts>& crls) {
    // The sources are the certificate and key of the certificate folder under the chosen name. The
    // other paths are the export targets.
    const std::string certificatePath = CertificatePath(choice.name);
    const std::string key = KeyPath(choice.name);
    const std::string fullchainFile = ExportFile(choice.folder, choice.name, ".fullchain.pem");
    const std::string chainFile = ExportFile(choice.folder, choice.name, ".chain.pem");
    const std::string keyFile = ExportFile(choice.folder, choice.name, ".key.pem");
    const std::string p12File = ExportFile(choice.folder, choice.name, ".p12");
    const std::string derFile = ExportFile(choice.folder, choice.name, ".der");
    const std::string crlFile = ExportFile(choice.folder, choice.name, ".crl.pem");

    OperationPlan plan;
    plan.heading = "Export " + certificate.path + " to " + DisplayPath(choice.folder);
    plan.filesFolder = choice.folder;
    plan.leftOutOfHistory = true;
    // Asks before the key is written without a password, since the written file alone gives use of
    // the key.
    if (choice.key) {
        plan.advice.push_back(DisplayPath(keyFile) +
                              " will hold the private key without a password: anyone who can "
                              "read the file can use the key. Write it?");
    }
    // Only chosen files count as replaced. The issuer bundle made only for a p12 is not listed,
    // because it is never put in place.
    for (const auto& [chosen, file] :
         {std::pair{choice.fullchain, &fullchainFile}, std::pair{choice.chain, &chainFile},
          std::pair{choice.key, &keyFile}, std::pair{choice.p12, &p12File},
          std::pair{choice.der, &derFile}, std::pair{choice.crl, &crlFile}}) {
        if (chosen) {
            plan.replaced.push_back(*file);
        }
    }

    std::string intermediatesPem;
    std::string issuersPem;
    // The loop adds every issuer to issuersPem but leaves the last one, the root, out of the
    // intermediates and the full chain. For issuers [sub, root], the full chain is cert+sub and
    // the chain is sub+root. With no issuers the loop never runs, so back() is never reached.
    std::vector<std::string> fullchain{certificate.fingerprint};
    for (const CertificateFacts& issuer : issuers) {
        issuersPem += issuer.pem;
        if (&issuer != &issuers.back()) {
            intermediatesPem += issuer.pem;
            fullchain.push_back(issuer.fingerprint);
        }
    }
    const std::vector<std::string> issuerFingerprints = Fingerprints(issuers);

    if (choice.fullchain) {
        Step step = FileStep("write the full chain " + DisplayPath(fullchainFile), fullchainFile);
        step.kind = StepText{certificate.pem + intermediatesPem};
        step.check = HoldsInOrder(step.madeFile, DisplayPath(fullchainFile), fullchain);
        plan.steps.push_back(std::move(step));
    }
    std::string issuersBundle;
    // The chain step is also made when only the p12 is chosen, to give Pkcs12Command its issuers.
    // In that case putInPlace is false, so its temporary file is never moved to chainFile. When
    // there are no issuers, issuersBundle stays empty.
    if ((choice.chain || choice.p12) && !issuersPem.empty()) {
        Step step = FileStep("write the issuer chain " + DisplayPath(chainFile), chainFile);
        step.kind = StepText{issuersPem};
        step.putInPlace = choice.chain;
        step.check = HoldsInOrder(step.madeFile, DisplayPath(chainFile), issuerFingerprints);
        issuersBundle = step.madeFile;
        plan.steps.push_back(std::move(step));
    }
    if (choice.key) {
        Step step =
            FileStep("write the key without password " + DisplayPath(keyFile), keyFile, 0600);
        // The command opens Certs/NAME.key with the key password and writes it out unencrypted
        // under the 0600 mode.
        step.kind = StepCommand{UnencryptedKeyCommand(key, step.madeFile, choice.keyPassword)};
        // The made key is opened with an empty password, which checks both that it is unencrypted
        // and that it matches the certificate.
        step.check = [made = step.madeFile, shown = DisplayPath(keyFile), certificate] {
            return OpenPrivateKey(made, "", shown).Belongs(certificate)
                       ? std::string()
                       : "it does not hold the certificate's key";
        };
        plan.steps.push_back(std::move(step));
    }
    if (choice.p12) {
        Step step = FileStep("write the PKCS #12 file " + DisplayPath(p12File), p12File, 0600);
        // The p12 command reads the chain step's temporary file, so that step must come earlier in
        // plan.steps, as it does here.
        step.kind = StepCommand{Pkcs12Command({.certificate = certificatePath,
                                               .key = key,
                                               .name = choice.name,
                                               .issuers = issuersBundle,
                                               .legacy = choice.p12Legacy,
                                               .keyPassword = choice.keyPassword,
                                               .exportPassword = choice.exportPassword},
                                              step.madeFile)};
        // The export password is captured so the check can open the p12 with it. The issuer
        // fingerprints are copied, and their order does not matter to Pkcs12Problem.
        step.check = [made = step.madeFile, shown = DisplayPath(p12File),
                      password = choice.exportPassword, fingerprint = certificate.fingerprint,
                      issuerFingerprints, legacy = choice.p12Legacy] {
            return Pkcs12Problem(ReadPkcs12(made, password, shown), fingerprint, issuerFingerprints,
                                 legacy);
        };
        plan.steps.push_back(std::move(step));
    }
    if (choice.der) {
        Step step = FileStep("write the DER certificate " + DisplayPath(derFile), derFile);
        // The certificate is converted to DER from the folder's certificate, not from the PEM held
        // in memory. The check compares only fingerprints.
        step.kind = StepCommand{DerCommand(certificatePath, step.madeFile)};
        step.check = [made = step.madeFile, shown = DisplayPath(derFile),
                      fingerprint = certificate.fingerprint] {
            return ReadCertificate(made, shown).fingerprint == fingerprint
                       ? std::string()
                       : "it does not hold the certificate";
        };
        plan.steps.push_back(std::move(step));
    }

    if (choice.crl) {
        // Servers and clients that check CRLs check every level of the chain, and refuse every
        // certificate ("unable to get certificate CRL") where one level's CRL is missing.
        Step step = FileStep("write the CRLs " + DisplayPath(crlFile), crlFile);
        // Each CRL is identified by its issuer text and hex CRL number, with an empty number when
        // it has none. The bundle and the expected list keep the order of crls.
        StepText bundle;
        std::vector<std::string> expected;
        for (const CrlFacts& crl : crls) {
            bundle.text += crl.pem;
            expected.push_back(crl.issuer.text + " " + crl.crlNumberHex.value_or(""));
        }
        step.kind = std::move(bundle);
        step.check = [made = step.madeFile, shown = DisplayPath(crlFile), expected] {
            std::vector<std::string> held;
            for (const CrlFacts& crl : ReadCrls(made, shown)) {
                held.push_back(crl.issuer.text + " " + crl.crlNumberHex.value_or(""));
            }
            return held == expected ? std::string()
                                    : "it does not hold exactly the CRLs it should, in their order";
        };
        plan.steps.push_back(std::move(step));
    }

    // Only files put in place are named, so a chain bundle made only for the p12 gets no "Wrote"
    // line.
    for (const Step& step : plan.steps) {
        if (step.putInPlace) {
            plan.closingLines.push_back("Wrote " + DisplayPath(step.target));
        }
    }
    if (!issuers.empty()) {
        plan.closingLines.push_back("Issuers: " + JoinedShown(issuers));
    }
    // The CRL source paths are joined with ", " in the same way as JoinedShown.
    if (!crls.empty()) {
        std::string from;
        for (const CrlFacts& crl : crls) {
            from += (from.empty() ? "" : ", ") + crl.path;
        }
        plan.closingLines.push_back("CRLs: " + from);
    }
    return plan;
}

void AddPublishedFiles(OperationPlan& plan, const std::string& folder,
                       const std::vector<PublishedAuthority>& authorities) {
    // Remembers where this call's steps begin, so that the closing lines name only the files added
    // here and not the plan's earlier steps.
    const std::size_t first = plan.steps.size();
    for (const PublishedAuthority& authority : authorities) {
        const std::string certificateFile = ExportFile(folder, authority.name, ".crt");
        Step certificate = FileStep("write the DER certificate " + DisplayPath(certificateFile),
                                    certificateFile, 0644);
        certificate.kind =
            StepCommand{DerCommand(CertificatePath(authority.name), certificate.madeFile)};
        certificate.check = [made = certificate.madeFile, shown = DisplayPath(certificateFile),
                             fingerprint = authority.certificate.fingerprint] {
            return ReadCertificate(made, shown).fingerprint == fingerprint
                       ? std::string()
                       : "it does not hold the certificate";
        };
        plan.replaced.push_back(certificateFile);
        plan.steps.push_back(std::move(certificate));
        // An authority without a CRL gets only its .crt file.
        if (!authority.crl) {
            continue;
        }
        const std::string crlFile = ExportFile(folder, authority.name, ".crl");
        Step crl = FileStep("write the DER CRL " + DisplayPath(crlFile), crlFile, 0644);
        crl.kind = StepCommand{CrlDerCommand(CrlPath(authority.name), crl.madeFile)};
        // Reading the DER CRL back must give the same PEM text as the authority's CRL, so the
        // conversion has to round-trip exactly.
        crl.check = [made = crl.madeFile, shown = DisplayPath(crlFile), pem = authority.crl->pem] {
            return ReadCrl(made, shown).pem == pem ? std::string() : "it does not hold the CRL";
        };
        plan.replaced.push_back(crlFile);
        plan.steps.push_back(std::move(crl));
    }
    // Every step from first on goes into place, so each gets a "Wrote" line, in the order the
    // certificate and CRL files were added.
    for (std::size_t i = first; i < plan.steps.size(); ++i) {
        plan.closingLines.push_back("Wrote " + DisplayPath(plan.steps[i].target));
    }
}

} // namespace sealbright
