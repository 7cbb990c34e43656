/*
 * Builds the trust stores from the environment, then either lists what they hold or installs or
 * removes one certificate. The trust command installs; any other command that reaches here
 * removes.
 */
#include "cli/TrustCommand.h"

#include "parameters/CertificatePaths.h"
#include "trust/TrustOperation.h"

namespace sealbright::cli {

bool RunTrust(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
              const CancelToken& cancel) {
    const std::vector<std::unique_ptr<TrustStore>> stores =
        MakeTrustStores(TrustLocations::FromEnvironment());
    // With --list, the name and the --store choices are not used.
    if (invocation.trustRequest.list) {
        return ListTrustOperation(stores, log, &cancel).succeeded;
    }
    TrustChoice choice;
    choice.install = invocation.command == CommandName::Trust;
    choice.stores = invocation.trustRequest.stores;
    // --name, else the parameters' CAName, turned into the certificate's path.
    choice.certificate = CertificatePath(invocation.name.value_or(invocation.parameters.CAName));
    return TrustOperation(choice, stores, log, dialogs, &cancel).succeeded;
}

} // namespace sealbright::cli
