/*
 * Checks NIP-19 bech32 identifiers, the parsing of pasted public keys, and relay URL normalisation
 * and acceptance, all through Qt Test. Each slot ending in _data adds named rows, and QTest runs
 * the slot of the same name without the suffix once per row, reading the row with QFETCH. The
 * helpers in the anonymous namespace pass hand-built byte strings straight to bech32Encode. This
 * gives well-formed bech32 whose TLV content the NIP-19 encoders would never produce, which the
 * refusal rows need. nip06KeyStrings reads its known answers from nip06.json under
 * VESTREL_VECTORS_DIR, so that file must exist at test time.
 */
#include "client/common/hex.h"
#include "client/nostr/bech32.h"
#include "client/nostr/nip19.h"
#include "client/nostr/relay_url.h"

#include <QFile>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace vestrel;
using namespace vestrel::nostr;

namespace {
// The pastedKeys rows expect kNpub to yield kPub, so the two must name the same key.
const char *kPub = "17162c921dc4d2518f9a101db33695df1afb56ab82f5ff3e5da6eec3ca5cd917";
const char *kNpub = "npub1zutzeysacnf9rru6zqwmxd54mud0k44tst6l70ja5mhv8jjumytsd2x7nu";

// No TLV structure is checked here, so the payload can be truncated, missing a required entry or
// the wrong length, as the refusal rows need.
std::string rawTlv(const char *hrp, const Bytes &data)
{
    return bech32Encode(hrp, data);
}

std::string bech32Like(const char *hrp)
{
    // Thirty-two bytes of 0x01 make a payload of the usual key size, so only the prefix can cause
    // a refusal.
    return bech32Encode(hrp, Bytes(32, 1));
}

std::string rawTlvNaddrWithoutKind()
{
    // TLV entry type 0 (the identifier) with length 1 and value "d", then the header of a type 2
    // entry (author) with length 32. No type 3 kind entry follows, which makes an naddr invalid.
    Bytes data{0, 1, 'd', 2, 32};
    // Dereferenced without a check, because kPub is 64 valid hex digits.
    const Bytes key = *fromHex(kPub);
    data.insert(data.end(), key.begin(), key.end());
    return bech32Encode("naddr", data);
}
} // namespace

class TestIdentifiers : public QObject {
    Q_OBJECT

private slots:
    void nip06KeyStrings();
    void tlvRoundTrips();
    void decodeRefusals_data();
    void decodeRefusals();
    void pastedKeys_data();
    void pastedKeys();
    void normalizeUrl_data();
    void normalizeUrl();
    void acceptableAddresses_data();
    void acceptableAddresses();
};

// Each vector is encoded both ways and decoded back. nsecEncode takes the 32 raw bytes, while
// npubEncode takes the hex string.
void TestIdentifiers::nip06KeyStrings()
{
    QFile f(QStringLiteral(VESTREL_VECTORS_DIR "/nip06.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const auto doc = nlohmann::json::parse(f.readAll().toStdString());
    for (const auto &v : doc["vectors"]) {
        const std::string sec = v["private_key"], pub = v["public_key"], nsec = v["nsec"], npub = v["npub"];
        QCOMPARE(nsecEncode(*fromHex32(sec)), nsec);
        QCOMPARE(npubEncode(pub), npub);
        // A decoded nsec carries the secret as a hex string in its data variant, not as bytes.
        const auto decodedSec = nip19Decode(nsec);
        QCOMPARE(decodedSec.type, std::string("nsec"));
        QCOMPARE(std::get<std::string>(decodedSec.data), sec);
        QCOMPARE(std::get<std::string>(nip19Decode(npub).data), pub);
        // Upper-case bech32 is the same string.
        QCOMPARE(
            std::get<std::string>(nip19Decode(QString::fromStdString(npub).toUpper().toStdString()).data),
            pub);
    }
}

void TestIdentifiers::tlvRoundTrips()
{
    const ProfilePointer profile{kPub, {"wss://relay.one", "wss://relay.two"}};
    // The relay list must come back in the same order, because QCOMPARE on vectors compares
    // element by element.
    auto p = nip19Decode(nprofileEncode(profile));
    QCOMPARE(p.type, std::string("nprofile"));
    QCOMPARE(std::get<ProfilePointer>(p.data).pubkey, profile.pubkey);
    QCOMPARE(std::get<ProfilePointer>(p.data).relays, profile.relays);

    const EventPointer full{std::string(64, 'a'), {"wss://r"}, std::string(kPub), 1};
    const auto e = std::get<EventPointer>(nip19Decode(neventEncode(full)).data);
    QCOMPARE(e.id, full.id);
    QCOMPARE(e.author, full.author);
    QCOMPARE(e.kind, full.kind);
    // Empty relays and unset author and kind must stay unset after a round trip, so the encoder
    // must leave those optional TLV entries out.
    const auto bare =
        std::get<EventPointer>(nip19Decode(neventEncode({std::string(64, 'b'), {}, {}, {}})).data);
    QVERIFY(!bare.author && !bare.kind && bare.relays.empty());

    const AddressPointer addr{"durnov-relays", kPub, 30078, {"wss://x"}};
    const auto a = std::get<AddressPointer>(nip19Decode(naddrEncode(addr)).data);
    QCOMPARE(a.identifier, addr.identifier);
    QCOMPARE(a.pubkey, addr.pubkey);
    QCOMPARE(a.kind, addr.kind);
    QCOMPARE(a.relays, addr.relays);
    // The comparison is on the exact dumped text, so field names, their order and the number type
    // of kind are all part of nip19ToJson's contract.
    QCOMPARE(nip19ToJson(nip19Decode(naddrEncode(addr))).dump(),
             std::string("{\"type\":\"naddr\",\"data\":{\"identifier\":\"durnov-relays\",\"pubkey\":\"") +
                 kPub + "\",\"kind\":30078,\"relays\":[\"wss://x\"]}}");

    // The decoder must strip a leading "nostr:" URI prefix before reading the bech32 text.
    QCOMPARE(std::get<std::string>(nip19Decode("nostr:" + noteEncode(std::string(64, 'c'))).data),
             std::string(64, 'c'));
}

void TestIdentifiers::decodeRefusals_data()
{
    QTest::addColumn<QString>("text");
    QString bad = kNpub;
    // Replaces the last checksum character with another character from the bech32 alphabet. The
    // ternary makes sure it really changes: kNpub ends in 'u', so it becomes 'q'.
    bad[bad.size() - 1] = bad.endsWith('u') ? 'q' : 'u';
    QTest::newRow("bad checksum") << bad;
    // Only the prefix is upper case, and bech32 refuses strings that mix cases.
    QTest::newRow("mixed case") << QString(kNpub).replace(0, 4, "NPUB");
    QTest::newRow("unknown prefix") << QString::fromStdString(bech32Like("nfoo"));
    // Forty relays of 130 bytes each, at 2 + 130 bytes per TLV entry, plus the 34-byte key entry,
    // come to 5314 bytes. That is far more than the decoder takes.
    QTest::newRow("too long") << QString::fromStdString(
        nprofileEncode({kPub, std::vector<std::string>(40, std::string(130, 'r'))}));
    // Only a one-byte relay entry (type 1) is present, with no type 0 public key.
    QTest::newRow("nprofile without key") << QString::fromStdString(rawTlv("nprofile", {1, 1, 'x'}));
    // The type 0 event id is 2 bytes long here, but it must be 32.
    QTest::newRow("nevent short id") << QString::fromStdString(rawTlv("nevent", {0, 2, 1, 2}));
    QTest::newRow("naddr without kind") << QString::fromStdString(rawTlvNaddrWithoutKind());
    // The header claims 32 bytes, but only 2 follow.
    QTest::newRow("truncated tlv") << QString::fromStdString(rawTlv("nprofile", {0, 32, 1, 2}));
    // An npub payload must be exactly 32 bytes, so one byte short is refused.
    QTest::newRow("npub of 31 bytes") << QString::fromStdString(rawTlv("npub", Bytes(31, 7)));
    // The text has no '1' separator, so it is not bech32 at all.
    QTest::newRow("garbage") << "hello";
}

void TestIdentifiers::decodeRefusals()
{
    QFETCH(QString, text);
    // Each row must throw std::invalid_argument in particular. Any other exception type fails the
    // row.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, nip19Decode(text.toStdString()));
}

void TestIdentifiers::pastedKeys_data()
{
    // An empty key column means that parsePastedPubkey must return no value, because value_or("")
    // turns an empty optional into "".
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("key");
    QTest::newRow("npub") << kNpub << kPub;
    QTest::newRow("nostr: npub") << QString("nostr:") + kNpub << kPub;
    // Upper-case hex is accepted and comes back as lower case.
    QTest::newRow("hex upper") << QString(kPub).toUpper() << kPub;
    QTest::newRow("hex with blanks") << QString("  ") + kPub + "\n" << kPub;
    QTest::newRow("nprofile") << QString::fromStdString(nprofileEncode({kPub, {"wss://r"}})) << kPub;
    // A note built from the same 64 hex digits is still not a key: the identifier type decides,
    // not the payload.
    QTest::newRow("note is no key") << QString::fromStdString(noteEncode(kPub)) << "";
    QTest::newRow("nevent is no key") << QString::fromStdString(neventEncode({kPub, {}, {}, {}})) << "";
    // One digit short of 64 is refused rather than padded.
    QTest::newRow("63 hex") << QString(kPub).left(63) << "";
}

void TestIdentifiers::pastedKeys()
{
    QFETCH(QString, pasted);
    QFETCH(QString, key);
    const auto got = parsePastedPubkey(pasted.toStdString());
    QCOMPARE(QString::fromStdString(got.value_or("")), key);
}

void TestIdentifiers::normalizeUrl_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // With no scheme the URL gets wss, and an empty path becomes "/".
    QTest::newRow("no scheme") << "relay.example.com"
                               << "wss://relay.example.com/";
    // Default ports are dropped: 443 for wss and 80 for ws.
    QTest::newRow("explicit 443") << "wss://relay.example.com:443"
                                  << "wss://relay.example.com/";
    QTest::newRow("ws 80") << "ws://localhost:80/"
                           << "ws://localhost/";
    QTest::newRow("other port kept") << "wss://relay.example.com:4443/"
                                     << "wss://relay.example.com:4443/";
    // A trailing slash is removed only after a non-empty path. The root keeps its "/".
    QTest::newRow("trailing slash after path") << "wss://relay.example.com/nostr/"
                                               << "wss://relay.example.com/nostr";
    QTest::newRow("repeated slashes") << "wss://relay.example.com//a///b//"
                                      << "wss://relay.example.com/a/b";
    // Web schemes map to their socket forms: https becomes wss and http becomes ws, and any port
    // is kept.
    QTest::newRow("https") << "https://relay.example.com"
                           << "wss://relay.example.com/";
    QTest::newRow("http") << "http://127.0.0.1:7000"
                          << "ws://127.0.0.1:7000/";
    // Query parameters are sorted by key, so the same query written in any order normalises alike.
    QTest::newRow("query sorted") << "wss://r.example/?b=2&a=1&c=3"
                                  << "wss://r.example/?a=1&b=2&c=3";
    QTest::newRow("fragment dropped") << "wss://r.example/x#frag"
                                      << "wss://r.example/x";
    QTest::newRow("host case") << "wss://Relay.Example.COM"
                               << "wss://relay.example.com/";
    // The brackets of an IPv6 host are kept, and so is a non-default port.
    QTest::newRow("ipv6") << "ws://[::1]:7000"
                          << "ws://[::1]:7000/";
    // Slashes after a web scheme are optional to a URL parser: the host stays the host.
    QTest::newRow("one slash") << "ws:/relay.example.com"
                               << "ws://relay.example.com/";
    QTest::newRow("no slash") << "wss:relay.example.com/a"
                              << "wss://relay.example.com/a";
    // A bare host:port must not be read as a scheme named after the host, so it gains wss and
    // keeps its port.
    QTest::newRow("host and port") << "relay.example.com:7000"
                                   << "wss://relay.example.com:7000/";
}

void TestIdentifiers::normalizeUrl()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(QString::fromStdString(normalizeURL(in.toStdString())), out);
    // Normalising is idempotent: two spellings that normalise alike name the same relay.
    QCOMPARE(QString::fromStdString(normalizeURL(out.toStdString())), out);
}

void TestIdentifiers::acceptableAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("acceptable");
    // wss is accepted for any host. Plain ws is accepted only for local names and private,
    // loopback, link-local or shared address ranges.
    QTest::newRow("wss public") << "wss://relay.example.com" << true;
    QTest::newRow("bare name gains wss") << "relay.example.com" << true;
    QTest::newRow("ws public") << "ws://relay.example.com" << false;
    QTest::newRow("ws localhost") << "ws://localhost:7000" << true;
    QTest::newRow("ws .local") << "ws://box.local" << true;
    QTest::newRow("ws .lan") << "ws://box.lan" << true;
    QTest::newRow("ws .home.arpa") << "ws://box.home.arpa" << true;
    QTest::newRow("ws 127/8") << "ws://127.3.2.1" << true;
    QTest::newRow("ws 10/8") << "ws://10.1.2.3" << true;
    QTest::newRow("ws 172.16/12") << "ws://172.31.255.1" << true;
    QTest::newRow("ws 172.32") << "ws://172.32.0.1" << false;
    QTest::newRow("ws 192.168/16") << "ws://192.168.1.1" << true;
    QTest::newRow("ws 169.254/16") << "ws://169.254.9.9" << true;
    // 100.64/10 covers 100.64 through 100.127, so 100.128 is the first address outside.
    QTest::newRow("ws 100.64/10") << "ws://100.127.0.1" << true;
    QTest::newRow("ws 100.128") << "ws://100.128.0.1" << false;
    QTest::newRow("ws public ip") << "ws://8.8.8.8" << false;
    QTest::newRow("ws ::1") << "ws://[::1]:8080" << true;
    // fc00::/7 covers both the fc and fd prefixes, so fd12::1 counts as local.
    QTest::newRow("ws fc00::/7") << "ws://[fd12::1]" << true;
    QTest::newRow("ws fe80::/10") << "ws://[fe80::1]" << true;
    QTest::newRow("ws public v6") << "ws://[2001:db8::1]" << false;
    // http is first turned into ws, and the local-host rule is then applied to the result.
    QTest::newRow("http local becomes ws") << "http://localhost" << true;
    QTest::newRow("ftp") << "ftp://relay.example.com" << false;
    // A scheme with no host cannot be parsed, so it is refused.
    QTest::newRow("unparsable") << "wss://" << false;
    QTest::newRow("empty") << "" << false;
}

void TestIdentifiers::acceptableAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, acceptable);
    QCOMPARE(isAcceptableRelayUrl(address.toStdString()), acceptable);
}

// Runs the slots under a QCoreApplication, since none of them needs a GUI.
QTEST_GUILESS_MAIN(TestIdentifiers)
#include "test_identifiers.moc"
