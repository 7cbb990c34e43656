#pragma once

#include "process/RunAndCapture.h"
#include "step/SigningCommand.h"

namespace sealbright {

// The argument vector and standard input of `signing`:
// x509 -req [-copy_extensions copy] -days <days> -in <request> -CA <issuer's certificate>
// -CAkey <issuer's key> [-passin stdin] -set_serial <serial> -out <certificate>
// -extfile ./openssl.cfg -extensions <section>, with the profile's own key "-key <key>" in place
// of "-CA" and "-CAkey"; or ca -config <configuration> -cert <issuer's certificate> -keyfile
// <issuer's key> [-passin stdin] <arguments>. "-passin stdin" is there when the password is not
// empty. A key on a token is "-engine pkcs11 -CAkeyform engine -CAkey <URI> -passin stdin"
// ("-keyform" and "-key" or "-keyfile" for the others), its PIN on standard input.
Command BuildCommand(const SigningCommand& signing);

} // namespace sealbright
