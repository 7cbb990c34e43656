#pragma once

#include <stdexcept>

namespace sealbright {

// A field value that cannot be used as it is; the message names the field and the reason.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sealbright
