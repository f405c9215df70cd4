/*
 * Holds the fixed table that ties each French user error text to a stable code and catalogue key,
 * and maps a thrown text back to its row. describeUserError first tries an exact match against
 * every row, then a pattern match on rows whose text holds a {name} placeholder, capturing the
 * varying part. The first fitting row in table order wins, so row order decides between rows that
 * could both fit.
 */
#include "client/common/user_error.h"

namespace vestrel {

// Returns the same static vector on every call, built on the first; its string_views point at
// literals, so entries stay valid for the whole run. Only the first '{' and the '}' after it are
// read in each text, so each text here carries at most one placeholder.
const std::vector<UserErrorEntry> &userErrorTable()
{
    // Codes and keys are stable: the page and scripts rely on them. The texts are those the core
    // has always answered with; a new text thrown anywhere needs its row here (a test checks it).
    static const std::vector<UserErrorEntry> table{
        {"malformed_call", "error.malformedCall", "appel mal formé"},
        {"unknown_operation", "error.unknownOperation", "opération inconnue : {op}"},
        {"internal", "error.internal", "erreur interne"},
        {"bad_argument", "error.badArgument", "argument manquant ou invalide : {name}"},
        {"bad_conversation_key", "error.badConversationKey",
         "clé de conversation invalide : 64 caractères hexadécimaux ou une npub attendus"},
        {"bad_group_key", "error.badGroupKey",
         "clé de groupe invalide : « g: » suivi de 32 caractères hexadécimaux attendu"},
        {"vault_locked", "error.vaultLocked", "coffre verrouillé"},
        {"vault_empty", "error.vaultEmpty", "coffre vide"},
        {"vault_has_code", "error.vaultHasCode", "coffre protégé par un code"},
        {"vault_has_biometrics", "error.vaultHasBiometrics", "coffre protégé par la biométrie"},
        {"entry_missing", "error.entryMissing", "{entry} absent"},
        {"entry_unreadable", "error.entryUnreadable", "{entry} illisible"},
        {"derivation_failed", "error.derivationFailed", "dérivation NIP-06 impossible"},
        {"history_unreachable", "error.historyUnreachable",
         "ces mots n’ouvrent pas les données de cet appareil : rien n’a été remplacé"},
        {"bad_mnemonic", "error.badMnemonic", "phrase mnémonique invalide"},
        {"phrase_missing", "error.phraseMissing", "phrase absente"},
        {"backup_phrase_missing", "error.backupPhraseMissing", "phrase de secours absente"},
        {"backup_account_missing", "error.backupAccountMissing", "compte de secours absent"},
        {"bad_backup_words", "error.badBackupWords", "mots du compte de secours invalides"},
        {"identity_missing", "error.identityMissing", "identité absente"},
        {"no_identity", "error.noIdentity", "aucune identité dans ce profil"},
        {"too_many_attempts", "error.tooManyAttempts", "trop d’essais, attends {seconds}s"},
        {"bad_pin", "error.badPin", "PIN invalide"},
        {"pin_not_set", "error.pinNotSet", "PIN non configuré"},
        {"code_required", "error.codeRequired", "code requis"},
        {"code_too_short", "error.codeTooShort", "Code trop court : 6 chiffres minimum"},
        {"panic_code_same", "error.panicCodeSame", "le PIN de panique doit différer"},
        {"bad_codes", "error.badCodes", "codes invalides"},
        {"bad_phrase", "error.badPhrase", "phrase invalide"},
        {"biometrics_refused", "error.biometricsRefused", "biométrie refusée"},
        {"webauthn_unavailable", "error.webauthnUnavailable", "WebAuthn indisponible"},
        {"odd_hex", "error.oddHex", "hex impair"},
        {"bad_hex", "error.badHex", "hex invalide"},
        {"device_key_wrong", "error.deviceKeyWrong", "la clé de cet appareil n’ouvre pas le coffre"},
        {"device_key_missing", "error.deviceKeyMissing", "clé de l’appareil introuvable"},
        {"keychain_unavailable", "error.keychainUnavailable", "trousseau indisponible"},
        {"boot_failed", "error.bootFailed", "démarrage impossible"},
        {"no_data_folder", "error.noDataFolder", "dossier de données introuvable"},
        {"bad_endpoints_file", "error.badEndpointsFile", "fichier des adresses invalide : {detail}"},
        {"new_account_failed", "error.newAccountFailed", "nouveau compte impossible"},
        {"profile_refused", "profile.refused", "profil refusé"},
        {"publish_failed", "error.publishFailed", "publication impossible"},
        {"reply_failed", "error.replyFailed", "réponse impossible"},
        {"delete_failed", "error.deleteFailed", "suppression impossible"},
        {"pow_too_long", "error.powTooLong", "preuve de travail trop longue"},
        {"relay_insecure", "relay.insecure",
         "Adresse refusée : un relais sur Internet doit commencer par wss:// (connexion chiffrée). ws:// est "
         "réservé au réseau local."},
        {"message_too_long", "chat.tooLong", "message trop long"},
        {"unknown_effect", "error.unknownEffect", "effet inconnu"},
        {"discreet_no_key", "discret.noDefault", "discret:no-key"},
        {"discreet_too_long", "discret.tooLong", "discret:too-long"},
        {"discreet_failed", "discret.failed", "discret:failed"},
        {"unknown_group", "error.unknownGroup", "groupe inconnu"},
        {"group_too_large", "error.groupTooLarge",
         "un groupe compte au plus 64 personnes : 63 autres membres au maximum"},
        {"group_not_written", "error.groupNotWritten",
         "createGroup: groupe introuvable après écriture locale"},
        {"bad_invite", "error.badInvite", "code d’invitation invalide"},
        {"link_refused", "error.linkRefused", "lien refusé"},
        {"ghost_mode_unavailable", "error.ghostModeUnavailable", "indisponible en mode fantôme"},
    };
    return table;
}

std::optional<DescribedError> describeUserError(std::string_view text)
{
    const auto &table = userErrorTable();
    // Exact match first, so a fixed text like "coffre verrouillé" never goes through the
    // placeholder matching below.
    for (const auto &entry : table) {
        if (entry.text == text)
            return DescribedError{entry.code, entry.key, {}};
    }
    for (const auto &entry : table) {
        // find('}', npos) starts past the end and returns npos, so rows without a brace are
        // skipped.
        const size_t open = entry.text.find('{');
        const size_t close = entry.text.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos)
            continue;
        // before and after are the fixed text around the placeholder: for "{entry} absent", before
        // is empty and after is " absent".
        const std::string_view before = entry.text.substr(0, open);
        const std::string_view after = entry.text.substr(close + 1);
        // The varying part must be at least one character, so a text equal to the bare prefix plus
        // suffix is refused; the size test also keeps both substr calls in range.
        if (text.size() <= before.size() + after.size() || text.substr(0, before.size()) != before ||
            text.substr(text.size() - after.size()) != after)
            continue;
        // Example: "trop d’essais, attends 30s" against "trop d’essais, attends {seconds}s" gives
        // before "trop d’essais, attends ", after "s", name "seconds" and value "30".
        const std::string name(entry.text.substr(open + 1, close - open - 1));
        const std::string value(text.substr(before.size(), text.size() - before.size() - after.size()));
        // The map holds the single captured value under the placeholder's name, e.g. {"seconds":
        // "30"}.
        return DescribedError{entry.code, entry.key, {{name, value}}};
    }
    // Texts with no row, including those whose varying part would be empty, come back empty for
    // the caller to handle.
    return std::nullopt;
}

} // namespace vestrel
