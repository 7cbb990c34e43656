/*
 * Turns the import request into an ImportChoice and hands it to ImportFiles. The kind comes from
 * the first non-empty file among --ca, --p12 and --easy-rsa, else the plain certificate. At most
 * one password is read, before the import starts; a password that cannot be read ends the command
 * with a message, and ImportFiles is never called.
 */
#include "cli/ImportCommand.h"

#include "cli/PasswordInput.h"
#include "operations/ImportOperation.h"

namespace sealbright::cli {

bool RunImport(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
               const CancelToken& cancel) {
    const ImportRequest& request = invocation.importRequest;
    ImportChoice choice;
    choice.name = invocation.name.value_or(std::string());
    choice.key = request.key;
    // Checked in this order, so --ca wins over --p12, which wins over --easy-rsa. The --key file
    // goes along with whichever kind is chosen.
    if (!request.ca.empty()) {
        choice.kind = ImportKind::Authority;
        choice.certificate = request.ca;
    } else if (!request.p12.empty()) {
        choice.kind = ImportKind::Pkcs12;
        choice.pkcs12 = request.p12;
    } else if (!request.easyRsa.empty()) {
        choice.kind = ImportKind::EasyRsa;
        choice.easyRsa = request.easyRsa;
    } else {
        choice.kind = ImportKind::Certificate;
        choice.certificate = request.certificate;
    }
    // A key password file is preferred over the PKCS #12 one. With neither, one line of standard
    // input serves whichever -stdin flag was given; with none of these, no password is set here.
    try {
        if (request.keyPasswordFile) {
            choice.password = ReadPasswordFile(*request.keyPasswordFile);
        } else if (request.p12PasswordFile) {
            choice.password = ReadPasswordFile(*request.p12PasswordFile);
        } else if (request.keyPasswordStdin || request.p12PasswordStdin) {
            choice.password = ReadPasswordStdin();
        }
    } catch (const PasswordError& error) {
        dialogs.ShowMessage(error.what());
        return false;
    }
    return ImportFiles(invocation.parameters, choice, log, dialogs, &cancel).succeeded;
}

} // namespace sealbright::cli
