/*
 * Turns a SigningCommand into an OpenSSL argument vector, choosing by the job's variant between
 * x509 -req for a request signature and ca for a change to an authority's record. Both paths open
 * the issuer's key through UseKey, with the signing password and any token engine; only the flag
 * names differ.
 */
#include "openssl/SigningArguments.h"

#include "openssl/CommandParts.h"
#include "parameters/CertificatePaths.h"

namespace sealbright {
namespace {

Command SignatureCommand(const SigningCommand& signing, const RequestSignature& signature) {
    const IssuerFiles& issuer = signing.issuer;
    const EngineKey* onToken = issuer.engine ? &*issuer.engine : nullptr;
    Command command = OpenSSL({"x509", "-req"});
    // Only profiles that copy extensions take the request's own extensions; the others get just
    // the -extfile section.
    if (signature.profile.copyExtensions) {
        Add(command, {"-copy_extensions", "copy"});
    }
    Add(command, {"-days", signature.days, "-in", signature.request});
    // "-passin" opens the signing key alone: the new key is not read here, the request holds its
    // public key.
    if (signature.profile.ownKey) {
        // An own-key profile self-signs: there is no -CA, and the issuer's key signs as -key.
        UseKey(command, issuer.key, signing.password, onToken, "-keyform", "-key");
    } else {
        Add(command, {"-CA", issuer.certificate});
        UseKey(command, issuer.key, signing.password, onToken, "-CAkeyform", "-CAkey");
    }
    Add(command, {"-set_serial", signature.serial, "-out", signature.certificate, "-extfile",
                  kRequestConfigurationFile, "-extensions", signature.profile.extensions});
    return command;
}

Command RecordCommand(const SigningCommand& signing, const RecordChange& change) {
    const IssuerFiles& issuer = signing.issuer;
    Command command = OpenSSL({"ca", "-config", change.configuration, "-cert", issuer.certificate});
    UseKey(command, issuer.key, signing.password, issuer.engine ? &*issuer.engine : nullptr,
           "-keyform", "-keyfile");
    // The record change's own arguments follow the key options unchanged.
    command.arguments.insert(command.arguments.end(), change.arguments.begin(),
                             change.arguments.end());
    return command;
}

} // namespace

Command BuildCommand(const SigningCommand& signing) {
    if (const RequestSignature* signature = std::get_if<RequestSignature>(&signing.job)) {
        return SignatureCommand(signing, *signature);
    }
    return RecordCommand(signing, std::get<RecordChange>(signing.job));
}

} // namespace sealbright
