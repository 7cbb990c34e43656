#pragma once

#include "base/CancelToken.h"
#include "parameters/CertParameters.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sealbright {

inline constexpr int kDefaultOcspPort = 8888;

// Which authorities an OCSP responder answers for, and where.
struct OcspChoice {
    // One authority of the folder; none: every authority of the folder whose key is here (in a
    // file or on a token) and that is in force, each on a port of its own.
    std::optional<std::string> authority;
    int port = kDefaultOcspPort; // the first authority's; the next ones get the ports after it
};

// An authority whose responder listens, and its port.
struct ServedAuthority {
    std::string name; // "sub_CA"
    int port = 0;
};

// Serves OCSP for the chosen authorities with the OpenSSL program's responder
// (ResponderCommand), until `cancel` stops it:
//  1. each authority's responder certificate (ResponderPlan.h) is made when it is missing, no
//     longer fits the authority, or ends within kResponderRenewDays: an operation of its own, all
//     or nothing, with the authority's key as any signing operation opens it (IssuerPasswd, a
//     token's PIN) - the authority's own key never answers requests;
//  2. one responder per authority, on its port; `serving` hears once every one listens. The
//     OpenSSL program listens on every interface of the machine, which the log says;
//  3. one log line per answer ("Certs/sub_CA.crt: serial 7FF8... (Certs/User.crt): revoked
//     (keyCompromise)");
//  4. whenever an authority's record changes (a revocation by another process), its responder is
//     made to read it at once (RereadRequestCommand), and a line says so once it has; a responder
//     certificate near its end is made anew and its responder started again with it.
// Stopped, every responder's process group is ended and reaped before it returns: nothing is left
// running. Succeeds when it served until stopped; fails, with the reason in the log or a message,
// when nothing could be served or a responder ended by itself (a port in use).
OperationOutcome
ServeOcsp(const CertParameters& parameters, const OcspChoice& choice, OperationLog& log,
          UserDialogs& dialogs, const CancelToken& cancel,
          const std::function<void(const std::vector<ServedAuthority>&)>& serving = {});

} // namespace sealbright
