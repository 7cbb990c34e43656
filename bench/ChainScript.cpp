#include "ChainScript.h"

#include "base/Overloaded.h"
#include "base/ShellQuote.h"
#include "parameters/DefaultParameters.h"
#include "plan/CertificatePlans.h"
#include "plan/OperationSteps.h"

#include <utility>
#include <variant>
#include <vector>

namespace sealbright::bench {
namespace {

// The chain's whole work as the shell does it: every file the operation stages made empty first,
// each level's configuration, its commands, the texts it writes and the files it copies (the
// record's configuration and copy), then every file flushed to disk and moved into place, and
// the folders flushed, as the one operation does. The read-backs and checks are Sealbright's own
// and not in the script.
std::string LevelsScript(const std::vector<PlannedLevel>& levels) {
    std::string script;
    std::vector<std::pair<std::string, std::string>> placed; // temporary, target
    std::vector<std::string> dropped;
    for (const PlannedLevel& level : levels) {
        for (const Step& step : level.plan.steps) {
            if (step.madeFile.empty()) {
                continue;
            }
            script += ": > " + ShellQuote(step.madeFile) + "\n";
            if (step.putInPlace) {
                placed.emplace_back(step.madeFile, step.target);
            } else {
                dropped.push_back(step.madeFile);
            }
            for (const StagedFile& file : step.alsoStaged) {
                script += ": > " + ShellQuote(file.temporary) + "\n";
                if (file.putInPlace) {
                    placed.emplace_back(file.temporary, file.target);
                } else {
                    dropped.push_back(file.temporary);
                }
            }
        }
    }
    for (const PlannedLevel& level : levels) {
        const OperationPlan& plan = level.plan;
        if (plan.configuration) {
            script +=
                "cat > openssl.cfg <<'SEALBRIGHT_END'\n" + *plan.configuration + "SEALBRIGHT_END\n";
        }
        for (const Step& step : plan.steps) {
            const Overloaded lines{
                [&](const StepText& text) {
                    return "cat > " + ShellQuote(step.madeFile) + " <<'SEALBRIGHT_END'\n" +
                           text.text + "SEALBRIGHT_END\n";
                },
                [&](const StepCopy& copy) {
                    return "[ ! -e " + ShellQuote(copy.source) + " ] || cat " +
                           ShellQuote(copy.source) + " > " + ShellQuote(step.madeFile) + "\n";
                },
                [](const StepCommand& run) { return ShellLine(CommandOf(run)); },
            };
            script += std::visit(lines, step.kind);
        }
    }
    std::string files;
    for (const auto& [temporary, target] : placed) {
        files += " " + ShellQuote(temporary);
    }
    if (!files.empty()) {
        script += "sync --data" + files + "\n";
    }
    for (const auto& [temporary, target] : placed) {
        script += "mv -f " + ShellQuote(temporary) + " " + ShellQuote(target) + "\n";
    }
    for (const std::string& temporary : dropped) {
        script += "rm -f " + ShellQuote(temporary) + "\n";
    }
    return script + "sync . Certs\n";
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
