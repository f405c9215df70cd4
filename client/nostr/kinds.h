#pragma once
#include <string>

namespace vestrel::nostr {

// Every event kind the program writes or reads, by name. Code names a kind through this table and
// never writes its number; a kind with two roles has one name per role.
struct Kind {
    static constexpr int PROFILE = 0;       // profile metadata
    static constexpr int NOTE = 1;          // public text note: posts and replies
    static constexpr int CONTACT_LIST = 3;  // public contact list (published empty)
    static constexpr int DELETION = 5;      // deletion request
    static constexpr int REPOST = 6;        // repost, the reposted event as JSON text
    static constexpr int REACTION = 7;      // reaction, public or inside a wrap
    static constexpr int SEAL = 13;         // seal inside a gift wrap
    static constexpr int CHAT_MESSAGE = 14; // chat message rumor (and the legacy private signals)
    static constexpr int FILE_MESSAGE = 15; // file message rumor
    static constexpr int CHANNEL_CREATION = 40;
    static constexpr int CHANNEL_MESSAGE = 42;
    static constexpr int GIFT_WRAP = 1059;
    static constexpr int LIVE_CHAT_MESSAGE = 1311;
    static constexpr int MIGRATION = 1776; // account migration to a backup key
    static constexpr int REPORT = 1984;
    static constexpr int LABEL = 1985;
    static constexpr int ZAP_REQUEST = 9734;
    static constexpr int ZAP_RECEIPT = 9735;
    static constexpr int RELAY_LIST = 10002;   // `r` tags: read and write relays
    static constexpr int INBOX_RELAYS = 10050; // `relay` tags: where private messages go
    // Private signals, only ever as rumors inside gift wraps.
    static constexpr int SEEN = 21410;
    static constexpr int TYPING = 21411;
    static constexpr int INLINE_FILE = 21415;
    static constexpr int INLINE_PART = 21416;
    static constexpr int GROUP_CONTROL = 21417;
    static constexpr int CALL_OFFER = 21420;
    static constexpr int CALL_ANSWER = 21421;
    static constexpr int CALL_ICE = 21422;
    static constexpr int CALL_END = 21423;
    static constexpr int RELAY_OFFER = 21430;
    static constexpr int MEDIA_FRAGMENT = 24242;    // a public media fragment pushed through relays
    static constexpr int MEDIA_UPLOAD_AUTH = 24242; // the media server's upload authorisation
    static constexpr int SWARM_SIGNAL = 25050;
    static constexpr int HTTP_AUTH = 27235;
    static constexpr int FOLLOW_SET = 30000; // private follow set and follow hand-off
    static constexpr int APP_DATA = 30078;   // relay drops and backup-account commitments
    static constexpr int LIVE_ACTIVITY = 30311;
    static constexpr int STATUS = 30315;
};

// "regular", "replaceable", "ephemeral", "parameterized" or "unknown".
std::string classifyKind(int kind);

bool isRegularKind(int kind);
bool isReplaceableKind(int kind);
bool isEphemeralKind(int kind);
bool isAddressableKind(int kind);

} // namespace vestrel::nostr
