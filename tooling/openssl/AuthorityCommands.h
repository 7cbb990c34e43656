#pragma once

#include "process/RunAndCapture.h"
#include "step/SigningCommand.h"

#include <string>
#include <string_view>

namespace sealbright {

// The commands of OpenSSL's own certificate authority, `openssl ca`, on the record of what an
// authority issued: its database ("index.txt" lines, with the attributes file beside it). As
// everywhere, the password of the authority's key goes on standard input ("-passin stdin"),
// never among the arguments.

// Where an authority's files are while `openssl ca` works on its record: the configuration that
// names the record, the authority's certificate and key, and the password that opens the key
// (empty for none).
struct RecordAuthority {
    std::string configuration;
    IssuerFiles files;
    std::string password;
};

// The configuration `openssl ca` reads: its record at `database`; subjects need not be unique
// (certificates of one name are made again and renewed); SHA-256 for what it signs. With a
// `crlNumber` file, the CRLs it makes carry the number that file holds (which `openssl ca`
// counts up) and the authority's key identifier, as RFC 5280 5.2 asks of a conforming CRL, and
// are valid for kDefaultCrlDays unless the command says otherwise.
std::string AuthorityConfiguration(std::string_view database, std::string_view crlNumber = {});

inline constexpr int kDefaultCrlDays = 30;

// The commands that open the authority's key are data until they run (BuildCommand).
// ca -config <configuration> -cert <certificate> -keyfile <key> [-passin stdin] -valid
// <certificate>: the certificate noted in the record as valid. An authority's key on a token is
// "-engine pkcs11 -keyform engine -keyfile <URI> -passin stdin", its PIN on standard input.
SigningCommand RecordValidCommand(const RecordAuthority& authority, const std::string& certificate);
// ca ... -revoke <certificate> -crl_reason <reason>: the certificate noted as revoked.
SigningCommand RevokeCommand(const RecordAuthority& authority, const std::string& certificate,
                             std::string_view reason);

// ca ... -gencrl -crldays <days> -out <crl>: the CRL of every certificate the record holds as
// revoked, in PEM.
SigningCommand GenerateCrlCommand(const RecordAuthority& authority, const std::string& crl,
                                  std::string_view days);

// rand -hex -out <file> 8: the first CRL number of an authority, 64 random bits in hexadecimal;
// `openssl ca` counts up from it.
Command FirstCrlNumberCommand(const std::string& file);

} // namespace sealbright
