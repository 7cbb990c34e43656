#include "ChainScript.h"

#include "OperationPlans.h"

namespace sealbright::bench {
namespace {

// One operation's making commands as the shell runs them: the configuration, each command, then
// the files moved into place. The read-back checks are Sealbright's own and not in the script.
std::string PlanScript(const OperationPlan& plan) {
    std::string script;
    if (plan.configuration) {
        script +=
            "cat > openssl.cfg <<'SEALBRIGHT_END'\n" + *plan.configuration + "SEALBRIGHT_END\n";
    }
    for (const Step& step : plan.steps) {
        script += ShellLine(step.command);
    }
    for (const Step& step : plan.steps) {
        script += (step.putInPlace
                       ? "mv -f " + ShellQuoted(step.madeFile) + " " + ShellQuoted(step.target)
                       : "rm -f " + ShellQuoted(step.madeFile)) +
                  "\n";
    }
    return script;
}

} // namespace

CertParameters ChainParameters() {
    CertParameters parameters;
    parameters.KeySize = "2048";
    parameters.ValidityCA = "365";
    parameters.Country = "DE";
    parameters.Organisation = "Sealbright Bench";
    parameters.CommonName = "localhost";
    parameters.CAName = "CA";
    parameters.SubCAName = "sub_CA";
    parameters.UserName = "User";
    return parameters;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ShellLine(const Command& command) {
    std::string line = "env -i RANDFILE=./.rnd OPENSSL_CONF=./openssl.cfg";
    for (const std::string& argument : command.arguments) {
        line += ' ';
        line += ShellQuoted(argument);
    }
    return line + " < /dev/null > /dev/null 2>&1 || exit 1\n";
}

std::string ChainScript(const CertParameters& p) {
    return "set -e\n" + PlanScript(RootCAPlan(p)) + PlanScript(SubCAPlan(p)) +
           PlanScript(UserCertPlan(p));
}

} // namespace sealbright::bench
