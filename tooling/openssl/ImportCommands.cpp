/*
 * Builds the steps that take a certificate or key made elsewhere into the folder. Each step has
 * the OpenSSL program write to a temporary name of its target. A check closure then reads that
 * file back and compares it with what was read before: the certificate's fingerprint or the key's
 * public key. The closure returns an empty string on a match and a message otherwise.
 * Pkcs12KeySteps chains two steps: first it unpacks the key into an encrypted temporary file under
 * a random password, then KeyImportStep takes the key from that file.
 */
#include "openssl/ImportCommands.h"

#include "base/Paths.h"
#include "base/TemporaryNames.h"
#include "openssl/CommandParts.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"
#include "x509/SerialNumber.h"

namespace sealbright {

Step CertificateImportStep(const CertificateFacts& certificate, const std::string& target,
                           const std::string& shownSource) {
    // The made file reaches `target` only when the step puts it in place.
    const std::string made = TemporaryNameFor(target);
    Command command = OpenSSL({"x509", "-out", made});
    // The PEM that was read goes on standard input, so the program writes those bytes and never
    // reopens the source.
    command.standardInput = certificate.pem;
    Step step{.description =
                  "take in the certificate " + shownSource + " as " + DisplayPath(target),
              .kind = StepCommand{std::move(command)},
              .madeFile = made,
              .target = target};
    // Captures by value because the check runs after this function has returned; an empty string
    // means the check passed.
    step.check = [made, shown = DisplayPath(target), fingerprint = certificate.fingerprint] {
        return ReadCertificate(made, shown).fingerprint == fingerprint
                   ? std::string()
                   : std::string("the new file does not hold the certificate that was read");
    };
    return step;
}

Step KeyImportStep(const std::string& source, const std::string& sourcePassword,
                   const std::string& target, const std::string& keyPassword,
                   const CertificateFacts& certificate, const std::string& shownSource) {
    const std::string made = TemporaryNameFor(target);
    Command command = OpenSSL({"pkey", "-in", source});
    // `-passin` is added before `-passout`, so the source password is the first input line and the
    // key password the second: "a" and "b" give "a\nb\n".
    PassPassword(command, sourcePassword, "-passin");
    Add(command, {"-out", made});
    if (!keyPassword.empty()) {
        // With "-passin stdin" too, the OpenSSL program reads the first line for the one and the
        // next for the other.
        Add(command, {"-aes256"});
        PassPassword(command, keyPassword, "-passout");
    }
    Step step{
        .description = "take in the key " + shownSource + " as " + DisplayPath(target),
        .kind = StepCommand{.command = std::move(command), .secretInput = !sourcePassword.empty()},
        .madeFile = made,
        .target = target,
        .mode = 0600,
        .readBack = ReadBack::Key,
        .keyPassword = keyPassword};
    step.check = [made, keyPassword, shown = DisplayPath(target), key = certificate.key,
                  certificateShown = certificate.path] {
        // Opening the key with `keyPassword` also proves the new password works; comparing the
        // public key ties the key to the certificate.
        return OpenPrivateKey(made, keyPassword, shown).PublicKey() == key
                   ? std::string()
                   : "the new key is not the key of " + certificateShown;
    };
    return step;
}

std::vector<Step> Pkcs12KeySteps(const std::string& file, const std::string& password, bool legacy,
                                 const std::string& target, const std::string& keyPassword,
                                 const CertificateFacts& certificate,
                                 const std::string& shownSource) {
    // The key leaves the file encrypted, with a password that lives only in this operation.
    const std::string passage = RandomSerialNumber().substr(2);
    const std::string unpacked = TemporaryNameFor(target);
    Command command = OpenSSL({"pkcs12", "-in", file, "-nocerts"});
    if (legacy) {
        Add(command, {"-legacy"});
    }
    Add(command, {"-passin", "stdin", "-passout", "stdin", "-aes256", "-out", unpacked});
    command.standardInput = password + "\n" + passage + "\n";
    // putInPlace is false: the unpacked file is only the source of the next step. keyPassword is
    // the passage, so reading it back opens it with that password.
    Step unpack{.description = "take the key out of " + shownSource,
                .kind = StepCommand{.command = std::move(command), .secretInput = true},
                .madeFile = unpacked,
                .target = target,
                .putInPlace = false,
                .mode = 0600,
                .readBack = ReadBack::Key,
                .keyPassword = passage};
    Step key = KeyImportStep(unpacked, passage, target, keyPassword, certificate, shownSource);
    // Marks the input as secret in every case, because it carries the passage.
    std::get<StepCommand>(key.kind).secretInput = true;
    // Order matters: the unpack step must run before the key step, which reads its output.
    return {std::move(unpack), std::move(key)};
}

} // namespace sealbright
