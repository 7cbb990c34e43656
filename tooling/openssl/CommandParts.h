#pragma once

#include "process/RunAndCapture.h"
#include "step/SigningCommand.h"

#include <initializer_list>
#include <string>

namespace sealbright {

// The pieces every OpenSSL command of this folder is made of. A password never appears among the
// arguments: "-passout stdin" or "-passin stdin" name standard input, which carries the password
// and a line feed.

// The OpenSSL program (OpenSSLProgram) followed by `arguments`.
Command OpenSSL(std::initializer_list<std::string> arguments);

void Add(Command& command, std::initializer_list<std::string> arguments);

// "<option> stdin", and the password as the next line of standard input, when it is not empty.
// With "stdin" for several options, the OpenSSL program reads their lines in the order of the
// options.
void PassPassword(Command& command, const std::string& password, const char* option);

// The key of a token through the engine for `command`: "-engine pkcs11 <formOption> engine
// <keyOption> <URI> -passin stdin", and the engine's variables; the PIN goes on standard input
// once the operation has it.
void UseEngineKey(Command& command, const EngineKey& key, const char* formOption,
                  const char* keyOption);

// The key `command` opens: "<keyOption> <key> [-passin stdin]" with its password, or with
// `onToken` that key of a token through the engine, the PIN (when `password` holds it) on
// standard input.
void UseKey(Command& command, const std::string& key, const std::string& password,
            const EngineKey* onToken, const char* formOption, const char* keyOption);

} // namespace sealbright
