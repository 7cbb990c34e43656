/*
 * Picks the OpenSSL program: a local executable first, else the path fixed at build time.
 */
#include "openssl/OpenSSLProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#ifndef SEALBRIGHT_OPENSSL_PROGRAM
#error "SEALBRIGHT_OPENSSL_PROGRAM must name the OpenSSL program found at build time"
#endif

namespace sealbright {

std::string OpenSSLProgram() {
    static constexpr const char* kLocal = "./openssl";
    struct stat info {};
    // S_ISREG excludes a directory, which the X_OK test alone would accept.
    if (::stat(kLocal, &info) == 0 && S_ISREG(info.st_mode) && ::access(kLocal, X_OK) == 0) {
        return kLocal;
    }
    return SEALBRIGHT_OPENSSL_PROGRAM;
}

} // namespace sealbright
