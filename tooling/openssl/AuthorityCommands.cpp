/*
 * Builds the `openssl ca` configuration text and the commands that change an authority's record:
 * mark a certificate valid, revoke it, or make a CRL. Each record command is a SigningCommand that
 * carries the authority's files and password next to a RecordChange. That RecordChange holds the
 * configuration path and the `ca` arguments, and the key options are left to BuildCommand. The
 * first CRL number comes from a plain `rand` command, with no authority involved.
 */
#include "openssl/AuthorityCommands.h"

#include "openssl/CommandParts.h"

#include <utility>

namespace sealbright {
namespace {

// What opens the authority's key is data of the command until it runs: a password the user gives
// once the operation is planned goes there (SigningCommand.h).
SigningCommand AuthorityCommand(const RecordAuthority& authority,
                                std::vector<std::string> arguments) {
    // The `ca` arguments are moved into the job; the configuration path is what points `openssl
    // ca` at this authority's record.
    return {.issuer = authority.files,
            .password = authority.password,
            .job = RecordChange{authority.configuration, std::move(arguments)}};
}

} // namespace

std::string AuthorityConfiguration(std::string_view database, std::string_view crlNumber) {
    // For example, AuthorityConfiguration("index.txt") yields only the two sections, with the
    // database, unique_subject and default_md lines.
    std::string text = "[ ca ]\n"
                       "default_ca = sealbright_ca\n"
                       "\n"
                       "[ sealbright_ca ]\n"
                       "database = " +
                       std::string(database) +
                       "\n"
                       "unique_subject = no\n"
                       "default_md = sha256\n";
    // The CRL settings are written only when a number file is named, so a configuration used only
    // to mark or revoke certificates needs no such file.
    if (!crlNumber.empty()) {
        text += "crlnumber = " + std::string(crlNumber) +
                "\n"
                "default_crl_days = " +
                std::to_string(kDefaultCrlDays) +
                "\n"
                "crl_extensions = sealbright_crl\n"
                "\n"
                "[ sealbright_crl ]\n"
                "authorityKeyIdentifier = keyid:always\n";
    }
    return text;
}

SigningCommand RecordValidCommand(const RecordAuthority& authority,
                                  const std::string& certificate) {
    return AuthorityCommand(authority, {"-valid", certificate});
}

SigningCommand RevokeCommand(const RecordAuthority& authority, const std::string& certificate,
                             std::string_view reason) {
    return AuthorityCommand(authority,
                            {"-revoke", certificate, "-crl_reason", std::string(reason)});
}

SigningCommand GenerateCrlCommand(const RecordAuthority& authority, const std::string& crl,
                                  std::string_view days) {
    // The explicit `-crldays` takes precedence over default_crl_days from the configuration.
    return AuthorityCommand(authority, {"-gencrl", "-crldays", std::string(days), "-out", crl});
}

Command FirstCrlNumberCommand(const std::string& file) {
    // The last argument is a count of random bytes: 8 bytes give 16 hexadecimal digits in the
    // file.
    return OpenSSL({"rand", "-hex", "-out", file, "8"});
}

} // namespace sealbright
