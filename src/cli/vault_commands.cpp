// Recovery phrases and the profile's identity: pure phrase commands, then init and whoami on --data DIR.
#include "src/cli/cli.h"

#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/bip39.h"
#include "client/identity/device_key.h"
#include "client/identity/mnemonic.h"
#include "client/identity/vault.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip19.h"
#include "client/store/data_folder.h"
#include "client/store/database.h"

#include <exception>
#include <iostream>

namespace vestrel::cli {
namespace {

using nlohmann::ordered_json;

int mnemonicNew(const Args &)
{
    // The phrase is held in Wiped from generation until it is printed.
    Wiped<std::string> words(identity::generateMnemonic());
    printJson({{"words", *words}});
    return 0;
}

// Keys from a phrase; `valid` says whether it is a French BIP-39 phrase with a good checksum, the keys
// are derived from the normalised text either way (so phrases of other lists can be checked too).
int derive(const Args &args)
{
    // The phrase is normalised once, so validation and derivation both see the same text.
    Wiped<std::string> words(identity::normalizeMnemonic(args.require("words")));
    // An invalid phrase does not stop the derivation; it only makes valid false.
    const bool valid = identity::validateMnemonic(*words);
    Wiped<Bytes32> sec(identity::secretKeyFromMnemonic(*words));
    const std::string pub = nostr::getPublicKey(*sec);
    Wiped<std::string> secHex(toHex(*sec));
    printJson({{"valid", valid}, {"sec", *secHex}, {"pub", pub}, {"npub", nostr::npubEncode(pub)}});
    return 0;
}

QCoro::Task<int> init(Args args)
{
    const QString folder = profileFolder(args);
    // The database and the device key store are opened from the same folder, and the vault is
    // built on both.
    auto db = store::Database::openInFolder(folder);
    auto deviceKeys = identity::defaultDeviceKeyStore(folder);
    identity::IdentityVault vault(*db, *deviceKeys);
    // A profile that already has a vault is refused, so an existing identity is never replaced.
    if (vault.hasVault())
        throw CliError("this profile already has an identity");
    const auto created = co_await vault.createIdentity();
    // The only time the phrases are shown.
    printJson({{"npub", nostr::npubEncode(created.pubkey)},
               {"mnemonic", created.mnemonic},
               {"backupMnemonic", created.backupMnemonic}});
    // The vault is locked again once the phrases have been printed.
    vault.lockVault();
    co_return 0;
}

QCoro::Task<int> whoami(Args args)
{
    const QString folder = profileFolder(args);
    auto db = store::Database::openInFolder(folder);
    auto deviceKeys = identity::defaultDeviceKeyStore(folder);
    identity::IdentityVault vault(*db, *deviceKeys);
    std::string pubkey;
    // A profile protected by a code must unlock with it. Otherwise the master key unlocks the
    // vault and directly gives the public key.
    if (vault.isPinEnabled()) {
        if (!args.flag("pin-stdin"))
            throw CliError("this identity is protected by a code: give it with --pin-stdin");
        Wiped<std::string> code(readCodeLine());
        const std::string result = co_await vault.unlockWithPin(*code);
        // Any result other than "ok" gives this error, and no key is printed.
        if (result != "ok")
            throw CliError("panic code entered: the vault stays locked");
        pubkey = vault.getLocalPubkey();
    } else {
        pubkey = co_await vault.unlockWithMasterKey();
    }
    // The vault is locked on both paths before the public key is printed.
    vault.lockVault();
    printJson({{"npub", nostr::npubEncode(pubkey)}});
    co_return 0;
}

const CommandRegistrar registrars[] = {
    CommandRegistrar({"mnemonic new", "", "a new 12-word French recovery phrase: {words}", {}, mnemonicNew}),
    CommandRegistrar(
        {"derive", "--words \"…\"", "NIP-06 keys of a phrase: {valid,sec,pub,npub}", {}, derive}),
    CommandRegistrar({"init",
                      "",
                      "creates the profile's identity (needs --data DIR): {npub,mnemonic,backupMnemonic}",
                      {},
                      [](const Args &args) { return runTask(init(args)); }}),
    CommandRegistrar({"whoami",
                      "[--pin-stdin]",
                      "unlocks the profile (needs --data DIR): {npub}",
                      {"pin-stdin"},
                      [](const Args &args) { return runTask(whoami(args)); }}),
};

} // namespace
} // namespace vestrel::cli
