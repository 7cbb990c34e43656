#include "parameters/DefaultParameters.h"

namespace sealbright {

CertParameters DefaultParameters() {
    CertParameters parameters;
    parameters.KeySize = "2048";
    parameters.ValidityCA = "365";
    parameters.KeyName = "key";
    parameters.CAName = "CA";
    parameters.SubCAName = "sub_CA";
    parameters.UserName = "User";
    return parameters;
}

} // namespace sealbright
