/*
 * Assembles the argument vectors of Command. OpenSSL starts one with the program path, Add appends
 * arguments, and the password and key helpers add their options. Every password goes on standard
 * input, one line each, so the order of the calls sets the order of the lines the program reads.
 */
#include "openssl/CommandParts.h"

#include "openssl/OpenSSLProgram.h"

namespace sealbright {

Command OpenSSL(std::initializer_list<std::string> arguments) {
    Command command;
    // Reserving eight more slots only leaves room for options appended later; it changes no
    // content.
    command.arguments.reserve(arguments.size() + 8);
    command.arguments.push_back(OpenSSLProgram());
    command.arguments.insert(command.arguments.end(), arguments);
    return command;
}

void Add(Command& command, std::initializer_list<std::string> arguments) {
    command.arguments.insert(command.arguments.end(), arguments);
}

void PassPassword(Command& command, const std::string& password, const char* option) {
    if (!password.empty()) {
        Add(command, {option, "stdin"});
        // Appends to any input already there: "-passin" with "a", then "-passout" with "b", gives
        // "a\nb\n".
        command.standardInput = command.standardInput.value_or(std::string()) + password + "\n";
    }
}

void UseEngineKey(Command& command, const EngineKey& key, const char* formOption,
                  const char* keyOption) {
    Add(command,
        {"-engine", "pkcs11", formOption, "engine", keyOption, key.uri, "-passin", "stdin"});
    // Replaces the command's environment rather than merging with it.
    command.environment = key.environment;
}

void UseKey(Command& command, const std::string& key, const std::string& password,
            const EngineKey* onToken, const char* formOption, const char* keyOption) {
    if (onToken == nullptr) {
        Add(command, {keyOption, key});
        PassPassword(command, password, "-passin");
        return;
    }
    UseEngineKey(command, *onToken, formOption, keyOption);
    if (!password.empty()) {
        // Replaces any earlier standard input, so UseKey must come before any call that adds input
        // lines. An empty password leaves the input as it was.
        command.standardInput = password + "\n";
    }
}

} // namespace sealbright
