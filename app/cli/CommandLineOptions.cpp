/*
 * Holds the command line's two tables: the commands, each with the option groups it takes, and the
 * options, each with its group and a fill function that writes its value into an Invocation. Each
 * fill function is a template instance naming an Invocation member, or a member of one of its
 * members, so a table row says where its value goes without a function of its own. Four option
 * names appear twice in different groups (--days, --key, --p12, --p12-password-file), and the
 * group-aware lookup picks the row of the command's groups. Lookups scan the tables linearly and
 * return pointers into these static arrays, valid for the whole run.
 */
#include "cli/CommandLineOptions.h"

#include "cli/Invocation.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

namespace sealbright::cli {
namespace {

// The groups that root, sub, user and chain share. They hold kValidityOption and not
// kCrlDaysOption, so --days in these four commands is the certificate's validity.
constexpr unsigned kCertificateGroups = kKeyOptions | kPasswordOptions | kKeyTypeOption |
                                        kCertOptions | kValidityOption | kSubjectOptions |
                                        kReplaceOption | kCommonOptions;

// One row for each of the 20 CommandName values, matched by value, not by position: the rows are
// in an order of their own (sign comes after user here, after list in the enum). The groups decide
// which options a command takes, and which of two rows of the same name it means. For example, crl
// takes kCrlDaysOption, so its --days fills crlDays, while renew takes kValidityOption. Root, sub
// and chain take the token options; user takes only the PIN ones. The names must match what is
// typed exactly, hyphens included.
constexpr std::array kCommands = {
    CommandInfo{CommandName::Key, "key", "Generate Key", "Make a stand-alone private key",
                kKeyOptions | kPasswordOptions | kKeyTypeOption | kKeyNameOption | kReplaceOption |
                    kCommonOptions,
                "sealbright key --key-size 4096 --key-name device"},
    CommandInfo{CommandName::Root, "root", "Gen Root CA",
                "Make the root authority's key and self-signed certificate",
                kCertificateGroups | kCANameOption | kTokenOptions | kPinOptions,
                "sealbright root --common-name \"Lab Root\" --organisation Lab --days 3650"},
    CommandInfo{CommandName::Sub, "sub", "Gen Sub CA",
                "Make the subordinate authority, signed by the root",
                kCertificateGroups | kCANameOption | kSubCANameOption | kIssuerPasswordOptions |
                    kTokenOptions | kPinOptions,
                "sealbright sub --common-name \"Lab Issuing CA\" --organisation Lab"},
    CommandInfo{CommandName::User, "user", "Gen User Cert",
                "Make a user certificate, signed by the subordinate authority",
                kCertificateGroups | kSubCANameOption | kUserNameOption | kIssuerPasswordOptions |
                    kPinOptions,
                "sealbright user --common-name www.lab.test --user-name www"},
    CommandInfo{CommandName::Sign, "sign", "Sign Request...",
                "Sign a certificate request made elsewhere: a server's, or a CA server's as a "
                "sub CA",
                kSignOptions | kPasswordOptions | kIssuerPasswordOptions | kCertOptions |
                    kValidityOption | kNameOption | kCANameOption | kSubCANameOption |
                    kReplaceOption | kPinOptions | kCommonOptions,
                "sealbright sign --csr www.csr --san www.lab.test"},
    CommandInfo{CommandName::Chain, "chain", nullptr,
                "Root, sub and user as one operation: all three, or nothing changed",
                kCertificateGroups | kCANameOption | kSubCANameOption | kUserNameOption |
                    kChainOptions | kTokenOptions | kPinOptions,
                "sealbright chain --common-name localhost"},
    CommandInfo{CommandName::Version, "version", "get version",
                "Show the OpenSSL program's version report", kCommonOptions, "sealbright version"},
    CommandInfo{CommandName::ShowRoot, "show-root", "checkRootCA",
                "Show the root certificate as text", kCANameOption | kCommonOptions,
                "sealbright show-root --ca-name CA"},
    CommandInfo{CommandName::Verify, "verify", "Verify Chain",
                "Verify a certificate up to the root with every verifier found",
                kNameOption | kCANameOption | kSubCANameOption | kCommonOptions,
                "sealbright verify --name User"},
    CommandInfo{CommandName::Handshake, "handshake", "Test TLS Handshake",
                "Serve a certificate on 127.0.0.1 and connect with every TLS client found",
                kNameOption | kCANameOption | kSubCANameOption | kPasswordOptions | kCommonOptions,
                "sealbright handshake --name User --password-file ~/.lab-password"},
    CommandInfo{CommandName::Commands, "commands", "Show Commands...",
                "Print the commands run in this folder as a shell script that repeats them",
                kCommonOptions, "sealbright commands > make-chain.sh"},
    CommandInfo{CommandName::Export, "export", "Export...",
                "Write a certificate's files for servers and systems",
                kPasswordOptions | kNameOption | kCANameOption | kSubCANameOption | kExportOptions |
                    kReplaceOption | kCommonOptions,
                "sealbright export --name User --to /etc/nginx/tls --fullchain --key"},
    CommandInfo{CommandName::Trust, "trust", nullptr,
                "Make the root trusted: this user's NSS database and Firefox profiles, the "
                "system store, Java",
                kNameOption | kCANameOption | kTrustOptions | kReplaceOption | kCommonOptions,
                "sealbright trust --store nss --store system --name CA"},
    CommandInfo{CommandName::Untrust, "untrust", nullptr,
                "Remove the root from the trust stores it was added to",
                kNameOption | kCANameOption | kTrustOptions | kCommonOptions, "sealbright untrust"},
    CommandInfo{CommandName::List, "list", nullptr,
                "List every certificate of the folder as a tree, with when each ends",
                kListOptions | kCommonOptions, "sealbright list --expiring 30"},
    CommandInfo{CommandName::Renew, "renew", "Renew...",
                "Renew a certificate: the same subject and names, a new serial and validity; the "
                "old one kept, superseded",
                kNameOption | kValidityOption | kRenewOptions | kPasswordOptions |
                    kIssuerPasswordOptions | kReplaceOption | kPinOptions | kCommonOptions,
                "sealbright renew --name www --days 397"},
    CommandInfo{CommandName::Revoke, "revoke", "Revoke...",
                "Revoke a certificate in its issuer's record, for the next CRL",
                kNameOption | kRevokeOptions | kIssuerPasswordOptions | kReplaceOption |
                    kPinOptions | kCommonOptions,
                "sealbright revoke --name User --reason keyCompromise"},
    CommandInfo{CommandName::Crl, "crl", "Publish CRL...",
                "Publish the CRL of every authority, or of one: Certs/NAME.crl, from its record",
                kNameOption | kCrlDaysOption | kIssuerPasswordOptions | kPinOptions |
                    kCommonOptions,
                "sealbright crl --days 30"},
    CommandInfo{CommandName::Import, "import", "Import...",
                "Take in a hierarchy made elsewhere: a CA's certificate and key (mkcert, cfssl), "
                "a PKCS #12 file, an easy-rsa PKI, or a certificate an authority of the folder "
                "issued",
                kImportOptions | kNameOption | kPasswordOptions | kIssuerPasswordOptions |
                    kReplaceOption | kCommonOptions,
                "sealbright import --ca \"$(mkcert -CAROOT)/rootCA.pem\" --key "
                "\"$(mkcert -CAROOT)/rootCA-key.pem\""},
    CommandInfo{CommandName::Ocsp, "ocsp", "Serve OCSP...",
                "Answer OCSP requests for an authority (or for each of the folder's) with the "
                "OpenSSL program's responder until stopped",
                kNameOption | kOcspOptions | kIssuerPasswordOptions | kPinOptions | kCommonOptions,
                "sealbright ocsp --name sub_CA --port 8888"},
};

// ---- What each option fills ----------------------------------------------------------------

// A field of the invocation, or a field of one of its fields:
// Field<&Invocation::chain, &ChainChoice::rootDays>.
template <auto member> auto& Field(Invocation& invocation) {
    // A reference to the member through the pointer to member; auto& keeps the member's own type,
    // so Text, Flag and Append assign to or append to the real field.
    return invocation.*member;
}
// The two-step form reaches a field of a struct member of the invocation.
template <auto member, auto field> auto& Field(Invocation& invocation) {
    // .* groups from the left, so this is (invocation.*member).*field: Field<&Invocation::chain,
    // &ChainChoice::rootDays> gives invocation.chain.rootDays.
    return invocation.*member.*field;
}

// Stores the value as typed, overwriting any earlier one, so a repeated option keeps its last
// value: "--organisation A --organization B" leaves B, as both rows fill the same field. The three
// password and PIN file options use this, not AbsoluteFile, because Run reads those files before
// it changes into --folder. For a field Run later tests for presence, such as passwordFile, the
// assignment makes it present even when the value is empty. --to and --publish also stay as typed,
// and so are read inside the working folder.
template <auto... path> void Text(Invocation& invocation, const std::string& value) {
    Field<path...>(invocation) = value;
}

// The value is ignored (a flag's is empty); giving the flag twice sets the same true.
template <auto... path> void Flag(Invocation& invocation, const std::string&) {
    Field<path...>(invocation) = true;
}

// Each occurrence is added in order: "--store nss --store system" gives {"nss", "system"}.
template <auto... path> void Append(Invocation& invocation, const std::string& value) {
    Field<path...>(invocation).push_back(value);
}

// A file read after the change into --folder: made absolute, so that it still means what the
// caller typed.
template <auto... path> void AbsoluteFile(Invocation& invocation, const std::string& value) {
    Field<path...>(invocation) = value.empty() ? value : std::filesystem::absolute(value).string();
}

// One of the window's fields.
template <std::string CertParameters::*field>
constexpr OptionFill Parameter = Text<&Invocation::parameters, field>;

// One of the certificate options over those of sealbright.ini.
template <void (OptionOverrides::*take)(const std::string&)>
void Override(Invocation& invocation, const std::string& value) {
    (invocation.certificateOptions.*take)(value);
}

// A flag with no field: the overrides method takes no value, so it cannot go through Override,
// whose method takes the option's string. Like every Override, it lands in certificateOptions,
// which Run lays over the folder's sealbright.ini with the command line winning.
void PermitUserCertificateNames(Invocation& invocation, const std::string&) {
    // The option's value is ignored here.
    invocation.certificateOptions.PermitUserCertificateNames();
}

// Fills no field. It only turns the invocation into a request for the command's help;
// CommandLineMain then writes that help and returns success without running anything. Other
// options already parsed still fill their fields, but nothing uses them.
void AskForHelp(Invocation& invocation, const std::string&) {
    // A later option cannot undo this, since no fill function sets the kind back.
    invocation.kind = Invocation::Kind::CommandHelp;
}

// A nullptr value marks a flag; the help text's parenthesis is the default or an aside. For the
// four names given twice, the rows differ in group: --days (validity or CRL), --key (export's flag
// or import's FILE), --p12 and --p12-password-file (export or import). FindOption without groups
// returns the first row of a name, so the order of these pairs matters: "--days" alone gives the
// validity row. Options that go through Override feed certificateOptions, not CertParameters
// directly.
constexpr std::array kOptions = {
    OptionInfo{"--key-size", "BITS", kKeyOptions, Parameter<&CertParameters::KeySize>,
               "RSA key size in bits (2048)"},
    OptionInfo{"--key-type", "TYPE", kKeyTypeOption, Override<&OptionOverrides::SetKeyType>,
               "key type: rsa, p256, p384 (ECDSA) or ed25519 (rsa)"},
    OptionInfo{"--password-file", "FILE", kPasswordOptions, Text<&Invocation::passwordFile>,
               "the key password: the first line of FILE"},
    OptionInfo{"--password-stdin", nullptr, kPasswordOptions, Flag<&Invocation::passwordStdin>,
               "the key password: the first line of standard input"},
    OptionInfo{"--issuer-password-file", "FILE", kIssuerPasswordOptions,
               Text<&Invocation::issuerPasswordFile>,
               "the issuer's key password: the first line of FILE (the key password)"},
    OptionInfo{"--issuer-password-stdin", nullptr, kIssuerPasswordOptions,
               Flag<&Invocation::issuerPasswordStdin>,
               "the issuer's key password: the first line of standard input"},
    OptionInfo{"--token", "LABEL", kTokenOptions, Override<&OptionOverrides::SetToken>,
               "make the authorities' keys on the PKCS #11 token LABEL ('': in files)"},
    OptionInfo{"--pkcs11-module", "PATH", kTokenOptions, Override<&OptionOverrides::SetModule>,
               "the PKCS #11 module of the token (p11-kit's list of modules)"},
    OptionInfo{"--pin-file", "FILE", kPinOptions, Text<&Invocation::pinFile>,
               "the token's PIN: the first line of FILE"},
    OptionInfo{"--pin-stdin", nullptr, kPinOptions, Flag<&Invocation::pinStdin>,
               "the token's PIN: the first line of standard input"},
    OptionInfo{"--days", "N", kValidityOption, Parameter<&CertParameters::ValidityCA>,
               "validity in days (365; chain: of the user certificate, 397; renew: the old "
               "certificate's)"},
    OptionInfo{"--days", "N", kCrlDaysOption, Text<&Invocation::crlDays>,
               "days until the CRL's next update (30, at most 3650)"},
    OptionInfo{"--root-common-name", "TEXT", kChainOptions,
               Text<&Invocation::chain, &ChainChoice::rootCommonName>,
               "the root's common name (the common name and \" Root CA\")"},
    OptionInfo{"--sub-common-name", "TEXT", kChainOptions,
               Text<&Invocation::chain, &ChainChoice::subCommonName>,
               "the sub CA's common name (the common name and \" Sub CA\")"},
    OptionInfo{"--root-days", "N", kChainOptions, Text<&Invocation::chain, &ChainChoice::rootDays>,
               "the root's validity in days (3650)"},
    OptionInfo{"--sub-days", "N", kChainOptions, Text<&Invocation::chain, &ChainChoice::subDays>,
               "the sub CA's validity in days (1825)"},
    OptionInfo{"--country", "TEXT", kSubjectOptions, Parameter<&CertParameters::Country>,
               "country, two letters"},
    OptionInfo{"--state", "TEXT", kSubjectOptions, Parameter<&CertParameters::State>,
               "state or province"},
    OptionInfo{"--locality", "TEXT", kSubjectOptions, Parameter<&CertParameters::Location>,
               "locality (city)"},
    OptionInfo{"--organisation", "TEXT", kSubjectOptions, Parameter<&CertParameters::Organisation>,
               "organisation"},
    OptionInfo{"--organization", "TEXT", kSubjectOptions, Parameter<&CertParameters::Organisation>,
               "the same as --organisation"},
    OptionInfo{"--unit", "TEXT", kSubjectOptions, Parameter<&CertParameters::OrganisationalUnit>,
               "organisational unit"},
    OptionInfo{"--common-name", "TEXT", kSubjectOptions, Parameter<&CertParameters::CommonName>,
               "common name (required)"},
    OptionInfo{"--email", "TEXT", kSubjectOptions, Parameter<&CertParameters::EmailAddress>,
               "e-mail address"},
    OptionInfo{"--ca-name", "NAME", kCANameOption, Parameter<&CertParameters::CAName>,
               "file name of the root authority (CA)"},
    OptionInfo{"--sub-ca-name", "NAME", kSubCANameOption, Parameter<&CertParameters::SubCAName>,
               "file name of the subordinate authority (sub_CA)"},
    OptionInfo{"--user-name", "NAME", kUserNameOption, Parameter<&CertParameters::UserName>,
               "file name of the user certificate (User)"},
    OptionInfo{"--key-name", "NAME", kKeyNameOption, Parameter<&CertParameters::KeyName>,
               "file name of the key (key)"},
    OptionInfo{"--san", "NAME", kCertOptions, Override<&OptionOverrides::AddSubjectAltName>,
               "a subject alternative name of the user certificate (repeatable)"},
    OptionInfo{"--purpose", "USE", kCertOptions, Override<&OptionOverrides::SetPurpose>,
               "server, client or both: TLS use of the user certificate (server)"},
    OptionInfo{"--permit", "NAME", kCertOptions, Override<&OptionOverrides::AddPermittedName>,
               "a DNS suffix or IP range the sub CA may certify (repeatable)"},
    OptionInfo{"--permit-user-names", nullptr, kCertOptions, PermitUserCertificateNames,
               "the sub CA may certify the --san names alone"},
    OptionInfo{"--crl-url", "URL", kCertOptions, Override<&OptionOverrides::SetCrlUrl>,
               "where clients fetch the sub CA's CRL, put into the user certificate"},
    OptionInfo{"--crl-base-url", "URL", kCertOptions, Override<&OptionOverrides::SetCrlBaseUrl>,
               "the http:// address of export --publish: each certificate gets its issuer's "
               "CRL and certificate there"},
    OptionInfo{"--ocsp-url", "URL", kCertOptions, Override<&OptionOverrides::SetOcspUrl>,
               "the http:// address of the OCSP responders: each certificate gets URL and its "
               "issuer's name"},
    OptionInfo{"--name", "NAME", kNameOption, Text<&Invocation::name>,
               "the certificate's file name in Certs (User; trust: CA; sign: the request's "
               "file name; crl: every authority; revoke: required)"},
    OptionInfo{"--csr", "FILE", kSignOptions,
               AbsoluteFile<&Invocation::signing, &SigningRequest::csr>,
               "the certificate request to sign, PEM or DER (required)"},
    OptionInfo{"--sub-ca", nullptr, kSignOptions,
               Flag<&Invocation::signing, &SigningRequest::subCA>,
               "sign it as a subordinate authority, with the root (CA servers)"},
    OptionInfo{"--reason", "WORD", kRevokeOptions, Text<&Invocation::reason>,
               "keyCompromise, superseded, cessationOfOperation, affiliationChanged or "
               "unspecified (unspecified)"},
    OptionInfo{"--port", "N", kOcspOptions, Text<&Invocation::port>,
               "the OCSP responder's port, on every interface (8888); without --name, the "
               "authorities get the ports from N on"},
    OptionInfo{"--to", "DIR", kExportOptions,
               Text<&Invocation::exportRequest, &ExportRequest::folder>,
               "the folder to write to, in the working folder (Certs/export)"},
    OptionInfo{"--fullchain", nullptr, kExportOptions,
               Flag<&Invocation::exportRequest, &ExportRequest::fullchain>,
               "NAME.fullchain.pem: the certificate and its issuers but the root"},
    OptionInfo{"--chain", nullptr, kExportOptions,
               Flag<&Invocation::exportRequest, &ExportRequest::chain>,
               "NAME.chain.pem: the issuers, the root last"},
    OptionInfo{"--key", nullptr, kExportOptions,
               Flag<&Invocation::exportRequest, &ExportRequest::key>,
               "NAME.key.pem: the private key WITHOUT password (asks first)"},
    OptionInfo{"--p12", nullptr, kExportOptions,
               Flag<&Invocation::exportRequest, &ExportRequest::p12>,
               "NAME.p12: key, certificate and chain, with an export password"},
    OptionInfo{"--p12-legacy", nullptr, kExportOptions,
               Flag<&Invocation::exportRequest, &ExportRequest::p12Legacy>,
               "protect NAME.p12 as Windows Server 2016/2019, macOS and Java 8 need"},
    OptionInfo{"--p12-password-file", "FILE", kExportOptions,
               AbsoluteFile<&Invocation::exportRequest, &ExportRequest::p12PasswordFile>,
               "the export password: the first line of FILE (else asked, or read from "
               "standard input)"},
    OptionInfo{"--der", nullptr, kExportOptions,
               Flag<&Invocation::exportRequest, &ExportRequest::der>,
               "NAME.der: the certificate in DER"},
    OptionInfo{"--crl", nullptr, kExportOptions,
               Flag<&Invocation::exportRequest, &ExportRequest::crl>,
               "NAME.crl.pem: the CRLs of its chain, for servers (nginx ssl_crl)"},
    OptionInfo{"--publish", "DIR", kExportOptions,
               Text<&Invocation::exportRequest, &ExportRequest::publish>,
               "write what the published address serves to DIR: each authority's NAME.crl "
               "and NAME.crt in DER"},
    OptionInfo{"--store", "STORE", kTrustOptions,
               Append<&Invocation::trustRequest, &TrustRequest::stores>,
               "nss, firefox, system or java, again for more (trust: nss and firefox; "
               "untrust: every store)"},
    OptionInfo{"--list", nullptr, kTrustOptions,
               Flag<&Invocation::trustRequest, &TrustRequest::list>,
               "list the Sealbright roots of the trust stores"},
    OptionInfo{"--json", nullptr, kListOptions, Flag<&Invocation::listRequest, &ListRequest::json>,
               "one JSON document for scripts: an array of the certificates"},
    OptionInfo{"--expiring", "DAYS", kListOptions,
               Text<&Invocation::listRequest, &ListRequest::expiringDays>,
               "only those that end within DAYS; exit status 1 when there is any"},
    OptionInfo{"--new-key", nullptr, kRenewOptions, Flag<&Invocation::newKey>,
               "a new key of the old key's type and size; the old key kept"},
    OptionInfo{"--ca", "FILE", kImportOptions,
               AbsoluteFile<&Invocation::importRequest, &ImportRequest::ca>,
               "the authority's certificate to take in, PEM or DER (with --key)"},
    OptionInfo{"--key", "FILE", kImportOptions,
               AbsoluteFile<&Invocation::importRequest, &ImportRequest::key>,
               "the key of --ca (or of --certificate), PEM or DER"},
    OptionInfo{"--key-password-file", "FILE", kImportOptions,
               AbsoluteFile<&Invocation::importRequest, &ImportRequest::keyPasswordFile>,
               "the password of --key (or of easy-rsa's ca.key): the first line of FILE"},
    OptionInfo{"--key-password-stdin", nullptr, kImportOptions,
               Flag<&Invocation::importRequest, &ImportRequest::keyPasswordStdin>,
               "the password of --key: the first line of standard input"},
    OptionInfo{"--p12", "FILE", kImportOptions,
               AbsoluteFile<&Invocation::importRequest, &ImportRequest::p12>,
               "a PKCS #12 file with an authority's key, its certificate and its root"},
    OptionInfo{"--p12-password-file", "FILE", kImportOptions,
               AbsoluteFile<&Invocation::importRequest, &ImportRequest::p12PasswordFile>,
               "the password of --p12: the first line of FILE"},
    OptionInfo{"--p12-password-stdin", nullptr, kImportOptions,
               Flag<&Invocation::importRequest, &ImportRequest::p12PasswordStdin>,
               "the password of --p12: the first line of standard input"},
    OptionInfo{"--easy-rsa", "DIR", kImportOptions,
               AbsoluteFile<&Invocation::importRequest, &ImportRequest::easyRsa>,
               "an easy-rsa PKI folder: its root, what it issued and revoked, its index.txt"},
    OptionInfo{"--certificate", "FILE", kImportOptions,
               AbsoluteFile<&Invocation::importRequest, &ImportRequest::certificate>,
               "a certificate an authority of the folder issued elsewhere, into its record"},
    OptionInfo{"--yes", nullptr, kReplaceOption, Flag<&Invocation::yes>,
               "answer yes: replace existing files, and generate despite advice"},
    OptionInfo{"--folder", "DIR", kCommonOptions, Text<&Invocation::folder>,
               "the working folder (the current folder)"},
    OptionInfo{"--help", nullptr, kCommonOptions, AskForHelp, "show this help"},
};

} // namespace

// An exact, case-sensitive comparison of contents: a prefix such as "show" or a different case
// finds nothing.
const CommandInfo* FindCommand(std::string_view name) {
    // Comparing the string_view with the C string compares characters, not pointers.
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const CommandInfo& info) { return name == info.name; });
    // The pointer is into the static table and stays valid for the program's life.
    return found == kCommands.end() ? nullptr : &*found;
}

// The first row of that name in table order, whatever its group. For a name given twice, the
// second row is never returned here.
const OptionInfo* FindOption(std::string_view name) {
    // A linear scan; the table is small and scanned once per option typed.
    const auto found = std::find_if(kOptions.begin(), kOptions.end(),
                                    [&](const OptionInfo& info) { return name == info.name; });
    // nullptr only for a name that no row has.
    return found == kOptions.end() ? nullptr : &*found;
}

// The first row of that name whose group bit is among `groups`. Examples: export's "--key" gives
// the flag, import's gives the FILE row, and crl's "--days" gives the crlDays row. When no row of
// the command's groups matches, the first row of the name is returned anyway. Its group is then
// outside `groups`, which tells an option the command does not take from an unknown one (nullptr).
// For example, version's "--days" returns the validity row.
const OptionInfo* FindOption(std::string_view name, unsigned groups) {
    // One bit per row, so the AND is nonzero exactly when the row's group is one of the command's.
    const auto found = std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionInfo& info) {
        return name == info.name && (groups & info.group) != 0;
    });
    // The fallback scans the table a second time, by name alone.
    return found == kOptions.end() ? FindOption(name) : &*found;
}

// The rows in the table's order, not the enum's; the span views the static array and does not copy
// it.
std::span<const CommandInfo> Commands() {
    return kCommands;
}

// Every CommandName has a row, so the search always stops on one. A new enumerator with no row
// would make this dereference the end iterator, which is undefined.
const CommandInfo& Info(CommandName command) {
    // Matched by enum value, so the rows' order does not matter here.
    return *std::find_if(kCommands.begin(), kCommands.end(),
                         [&](const CommandInfo& info) { return info.command == command; });
}

// Every row, both rows of a duplicated name included, in table order.
std::span<const OptionInfo> Options() {
    return kOptions;
}

} // namespace sealbright::cli
