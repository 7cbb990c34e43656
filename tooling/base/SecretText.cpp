#include "base/SecretText.h"

#include <openssl/crypto.h>

namespace sealbright {

SecretText::~SecretText() {
    // OPENSSL_cleanse is a write the compiler may not drop, unlike a plain memset.
    OPENSSL_cleanse(text_.data(), text_.capacity());
}

} // namespace sealbright
