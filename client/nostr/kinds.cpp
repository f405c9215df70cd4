/*
 * Sorts an event kind into one of four ranges; kinds 0 and 3 count as replaceable although they
 * are below 10000, and negative kinds or kinds of 40000 and above fall through to "unknown".
 */
#include "client/nostr/kinds.h"

namespace vestrel::nostr {

bool isRegularKind(int kind)
{
    // Example: 1 and 9999 are regular, while 0 and 3 are not.
    return kind >= 0 && kind < 10000 && kind != Kind::PROFILE && kind != Kind::CONTACT_LIST;
}

bool isReplaceableKind(int kind)
{
    return kind == Kind::PROFILE || kind == Kind::CONTACT_LIST || (kind >= 10000 && kind < 20000);
}

bool isEphemeralKind(int kind)
{
    return kind >= 20000 && kind < 30000;
}

bool isAddressableKind(int kind)
{
    return kind >= 30000 && kind < 40000;
}

std::string classifyKind(int kind)
{
    if (isRegularKind(kind))
        return "regular";
    if (isReplaceableKind(kind))
        return "replaceable";
    if (isEphemeralKind(kind))
        return "ephemeral";
    if (isAddressableKind(kind))
        return "parameterized";
    return "unknown";
}

} // namespace vestrel::nostr
