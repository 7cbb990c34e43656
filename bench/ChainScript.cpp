#include "ChainScript.h"

#include "base/ShellQuote.h"
#include "parameters/DefaultParameters.h"
#include "plan/OperationPlans.h"

namespace sealbright::bench {
namespace {

// The chain's making commands as the shell runs them: each level's configuration and commands,
// then every file moved into place, as the one operation does. The read-backs and checks are
// Sealbright's own and not in the script.
std::string LevelsScript(const std::vector<PlannedLevel>& levels) {
    std::string script;
    for (const PlannedLevel& level : levels) {
        const OperationPlan& plan = level.plan;
        if (plan.configuration) {
            script +=
                "cat > openssl.cfg <<'SEALBRIGHT_END'\n" + *plan.configuration + "SEALBRIGHT_END\n";
        }
        for (const Step& step : plan.steps) {
            script += ShellLine(step.command);
        }
    }
    for (const PlannedLevel& level : levels) {
        for (const Step& step : level.plan.steps) {
            script += (step.putInPlace
                           ? "mv -f " + ShellQuote(step.madeFile) + " " + ShellQuote(step.target)
                           : "rm -f " + ShellQuote(step.madeFile)) +
                      "\n";
        }
    }
    return script;
}

} // namespace

CertParameters ChainParameters() {
    CertParameters parameters = DefaultParameters();
    parameters.Country = "DE";
    parameters.Organisation = "Sealbright Bench";
    parameters.CommonName = "localhost";
    return parameters;
}

std::string ShellLine(const Command& command) {
    std::string line = "env -i RANDFILE=./.rnd OPENSSL_CONF=./openssl.cfg";
    for (const std::string& argument : command.arguments) {
        line += ' ';
        line += ShellQuote(argument);
    }
    return line + " < /dev/null > /dev/null 2>&1 || exit 1\n";
}

std::string ChainScript(const CertParameters& p) {
    return "set -e\n" + LevelsScript(ChainPlans(p, ChainChoice{}));
}

} // namespace sealbright::bench
