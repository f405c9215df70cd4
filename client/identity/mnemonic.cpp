/*
 * Turns a BIP-39 phrase into a Nostr key pair through its seed, and keeps the phrase and the
 * secret key in a MnemonicAccount that wipes them on move and on destruction.
 */
#include "client/identity/mnemonic.h"

#include "client/identity/bip32.h"
#include "client/identity/bip39.h"
#include "client/nostr/keys.h"

namespace vestrel::identity {

MnemonicAccount::MnemonicAccount(MnemonicAccount &&other) noexcept
    : phrase(std::move(other.phrase)), secretKey(other.secretKey), pubkey(std::move(other.pubkey))
{
    // The source keeps no copy of the secret after the move.
    wipe(other.secretKey);
    wipe(other.phrase);
}

MnemonicAccount &MnemonicAccount::operator=(MnemonicAccount &&other) noexcept
{
    if (this != &other) {
        // The old phrase is wiped before it is replaced.
        wipe(phrase);
        phrase = std::move(other.phrase);
        secretKey = other.secretKey;
        pubkey = std::move(other.pubkey);
        wipe(other.secretKey);
        wipe(other.phrase);
    }
    return *this;
}

MnemonicAccount::~MnemonicAccount()
{
    wipe(phrase);
    wipe(secretKey);
}

Bytes32 secretKeyFromMnemonic(std::string_view normalized)
{
    // The seed is made with an empty passphrase and wiped once the key is derived.
    Wiped<Bytes> seed(mnemonicToSeed(normalized));
    return nip06SecretKey(*seed);
}

MnemonicAccount accountFromMnemonic(std::string_view normalized)
{
    MnemonicAccount account;
    account.phrase = std::string(normalized);
    account.secretKey = secretKeyFromMnemonic(normalized);
    account.pubkey = nostr::getPublicKey(account.secretKey);
    return account;
}

MnemonicAccount newMnemonicAccount()
{
    // The temporary phrase is wiped after the account has taken its own copy.
    Wiped<std::string> phrase(generateMnemonic());
    return accountFromMnemonic(*phrase);
}

} // namespace vestrel::identity
