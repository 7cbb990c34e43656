#include "cli/CommandLineParser.h"

#include <algorithm>
#include <filesystem>

namespace sealbright::cli {
namespace {

bool IsProgramOption(const std::string& argument) {
    return argument == "--help" || argument == "--version";
}

Invocation ParseCommand(const CommandInfo& info, const std::vector<std::string>& arguments) {
    Invocation invocation;
    invocation.kind = Invocation::Kind::Run;
    invocation.command = info.command;
    const auto fail = [&](const std::string& message) -> UsageError {
        return UsageError(message, info.command);
    };
    bool daysGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!argument.starts_with("--")) {
            throw fail("unexpected argument '" + argument + "'");
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const OptionInfo* option = FindOption(name);
        if (option == nullptr) {
            throw fail("unknown option '" + std::string(name) + "'");
        }
        if ((info.groups & option->group) == 0) {
            throw fail("option '" + std::string(name) + "' does not apply to '" + info.name + "'");
        }
        std::string value;
        if (option->value == nullptr) {
            if (equals != std::string::npos) {
                throw fail("option '" + std::string(name) + "' takes no value");
            }
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size() && FindOption(arguments[i + 1]) == nullptr) {
            // A value that is itself one of the options is taken for a forgotten value;
            // "--common-name=--yes" still gives it.
            value = arguments[++i];
        } else {
            throw fail("option '" + std::string(name) + "' needs a value (" + option->value + ")");
        }

        if (name == "--help") {
            invocation.kind = Invocation::Kind::CommandHelp;
            return invocation;
        }
        if (option->field != nullptr) {
            invocation.parameters.*(option->field) = value;
            daysGiven = daysGiven || name == "--days";
        } else if (name == "--root-common-name") {
            invocation.chain.rootCommonName = value;
        } else if (name == "--sub-common-name") {
            invocation.chain.subCommonName = value;
        } else if (name == "--root-days") {
            invocation.chain.rootDays = value;
        } else if (name == "--sub-days") {
            invocation.chain.subDays = value;
        } else if (name == "--password-file") {
            invocation.passwordFile = value;
        } else if (name == "--password-stdin") {
            invocation.passwordStdin = true;
        } else if (name == "--yes") {
            invocation.yes = true;
        } else if (name == "--folder") {
            invocation.folder = value;
        } else if (name == "--name") {
            invocation.name = value;
        } else if (name == "--to") {
            invocation.exportRequest.folder = value;
        } else if (name == "--fullchain") {
            invocation.exportRequest.fullchain = true;
        } else if (name == "--chain") {
            invocation.exportRequest.chain = true;
        } else if (name == "--key") {
            invocation.exportRequest.key = true;
        } else if (name == "--p12") {
            invocation.exportRequest.p12 = true;
        } else if (name == "--p12-legacy") {
            invocation.exportRequest.p12Legacy = true;
        } else if (name == "--der") {
            invocation.exportRequest.der = true;
        } else if (name == "--p12-password-file") {
            invocation.exportRequest.p12PasswordFile =
                value.empty() ? value : std::filesystem::absolute(value).string();
        } else if (name == "--store") {
            invocation.trustRequest.stores.push_back(value);
        } else if (name == "--list") {
            invocation.trustRequest.list = true;
        } else {
            try {
                invocation.options.Take(name, value);
            } catch (const std::invalid_argument& error) {
                throw fail(error.what());
            }
        }
    }
    if (invocation.passwordFile && invocation.passwordStdin) {
        throw fail("options '--password-file' and '--password-stdin' exclude each other");
    }
    if (info.command == CommandName::Chain && !daysGiven) {
        invocation.parameters.ValidityCA = kChainUserDays;
    }
    return invocation;
}

} // namespace

Invocation ParseCommandLine(const std::vector<std::string>& arguments) {
    const bool commandLine = std::any_of(arguments.begin(), arguments.end(), [](const auto& a) {
        return FindCommand(a) != nullptr || IsProgramOption(a);
    });
    if (!commandLine) {
        // The window's own options start with "-"; a plain word is a mistyped command.
        if (!arguments.empty() && !arguments.front().starts_with('-')) {
            throw UsageError("unknown command '" + arguments.front() + "'", std::nullopt);
        }
        return {};
    }
    const std::string& first = arguments.front();
    if (const CommandInfo* info = FindCommand(first)) {
        return ParseCommand(*info, arguments);
    }
    if (first == "--help" || first == "--version") {
        if (arguments.size() > 1) {
            throw UsageError("'" + first + "' takes no other argument", std::nullopt);
        }
        Invocation invocation;
        invocation.kind =
            first == "--help" ? Invocation::Kind::ProgramHelp : Invocation::Kind::ProgramVersion;
        return invocation;
    }
    throw UsageError("the command comes first, before '" + first + "'", std::nullopt);
}

} // namespace sealbright::cli
