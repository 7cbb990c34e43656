#include "cli/TrustCommand.h"

#include "parameters/CertificatePaths.h"
#include "trust/TrustOperation.h"

namespace sealbright::cli {

bool RunTrust(bool install, const CommandOptions& options, const CertParameters& parameters,
              OperationLog& log, UserDialogs& dialogs, const CancelToken& cancel) {
    const std::vector<std::unique_ptr<TrustStore>> stores =
        MakeTrustStores(TrustLocations::FromEnvironment());
    TrustChoice choice;
    choice.install = install;
    std::string name = parameters.CAName;
    bool list = false;
    for (const auto& [option, value] : options) {
        if (option == "--list") {
            list = true;
        } else if (option == "--store") {
            choice.stores.push_back(value);
        } else if (option == "--name") {
            name = value;
        }
    }
    if (list) {
        return ListTrustOperation(stores, log, &cancel).succeeded;
    }
    choice.certificate = CertificatePath(name);
    return TrustOperation(choice, stores, log, dialogs, &cancel).succeeded;
}

} // namespace sealbright::cli
