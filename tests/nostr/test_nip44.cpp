// Payload encryption against the published known-answer vectors, plus the long-plaintext extension.
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"
#include "client/nostr/nip44_base64.h"

#include <QtTest>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <fstream>

using namespace vestrel;
using namespace vestrel::nostr;
using nlohmann::json;

namespace {

// The vector file is parsed once, the first time it is needed, and every test shares its "v2"
// section through this function-local static.
const json &vectors()
{
    static const json v = [] {
        std::ifstream in(VESTREL_VECTORS_DIR "/nip44.vectors.json");
        return json::parse(in)["v2"];
    }();
    return v;
}

// Dereferenced without a check: each vector field read this way must be 64 hex digits.
Bytes32 hex32(const json &value)
{
    return *fromHex32(value.get<std::string>());
}

std::string repeated(const std::string &pattern, size_t times)
{
    std::string out;
    // Reserving the final size lets the repeated appends build long plaintexts without
    // reallocating.
    out.reserve(pattern.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += pattern;
    return out;
}

// Returns the Nip44Error text, or the "<no error>" marker when nothing is thrown. Any other
// exception type escapes and fails the test.
std::string errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const nip44::Nip44Error &e) {
        return e.what();
    }
    return "<no error>";
}

Bytes decodePayload(const std::string &payload)
{
    // Gives the raw payload bytes, so tests can check its layout: version, nonce, length prefix,
    // padding and MAC.
    return nip44::base64Decode(payload);
}

} // namespace

class TestNip44 : public QObject {
    Q_OBJECT

private slots:
    void conversationKeys()
    {
        for (const auto &v : vectors()["valid"]["get_conversation_key"]) {
            const Bytes32 key = nip44::getConversationKey(hex32(v["sec1"]), v["pub2"].get<std::string>());
            QCOMPARE(toHex(key), v["conversation_key"].get<std::string>());
        }
    }

    void invalidConversationKeys()
    {
        for (const auto &v : vectors()["invalid"]["get_conversation_key"]) {
            const std::string note = v["note"];
            // Only requires that some Nip44Error is thrown. The vector's note serves as the
            // failure message.
            QVERIFY2(errorOf([&] {
                         nip44::getConversationKey(hex32(v["sec1"]), v["pub2"].get<std::string>());
                     }) != "<no error>",
                     note.c_str());
        }
    }

    void conversationKeyIsSymmetric()
    {
        // ECDH gives the same shared secret from either side, so both directions must match each
        // other and the vector.
        for (const auto &v : vectors()["valid"]["encrypt_decrypt"]) {
            const Bytes32 sec1 = hex32(v["sec1"]);
            const Bytes32 sec2 = hex32(v["sec2"]);
            const Bytes32 k12 = nip44::getConversationKey(sec1, getPublicKey(sec2));
            const Bytes32 k21 = nip44::getConversationKey(sec2, getPublicKey(sec1));
            QCOMPARE(toHex(k12), v["conversation_key"].get<std::string>());
            QCOMPARE(toHex(k21), toHex(k12));
        }
    }

    void messageKeys()
    {
        const auto &group = vectors()["valid"]["get_message_keys"];
        const Bytes32 conversationKey = hex32(group["conversation_key"]);
        for (const auto &v : group["keys"]) {
            const auto keys = nip44::getMessageKeys(conversationKey, hex32(v["nonce"]));
            QCOMPARE(toHex(keys.chachaKey), v["chacha_key"].get<std::string>());
            // chachaNonce is not a Bytes32, so it uses the pointer-and-size overload of toHex.
            QCOMPARE(toHex(keys.chachaNonce.data(), keys.chachaNonce.size()),
                     v["chacha_nonce"].get<std::string>());
            QCOMPARE(toHex(keys.hmacKey), v["hmac_key"].get<std::string>());
        }
    }

    void paddedLengths()
    {
        for (const auto &v : vectors()["valid"]["calc_padded_len"])
            QCOMPARE(nip44::calcPaddedLen(v[0].get<uint64_t>()), v[1].get<uint64_t>());
        // Beyond 65535 the same rule goes on: chunks of an eighth of the next power of two.
        QCOMPARE(nip44::calcPaddedLen(65537), uint64_t(81920));
        QCOMPARE(nip44::calcPaddedLen(100000), uint64_t(114688));
        QCOMPARE(nip44::calcPaddedLen(4294967295ULL), uint64_t(4294967296ULL));
    }

    void encryptDecrypt()
    {
        for (const auto &v : vectors()["valid"]["encrypt_decrypt"]) {
            const Bytes32 key = hex32(v["conversation_key"]);
            const std::string plaintext = v["plaintext"];
            const std::string payload = v["payload"];
            // With the vector's nonce, encryption is deterministic, so the whole payload can be
            // compared exactly.
            QCOMPARE(nip44::encrypt(plaintext, key, hex32(v["nonce"])), payload);
            QCOMPARE(nip44::decrypt(payload, key), plaintext);
        }
    }

    void longMessages()
    {
        for (const auto &v : vectors()["valid"]["encrypt_decrypt_long_msg"]) {
            const Bytes32 key = hex32(v["conversation_key"]);
            const std::string plaintext = repeated(v["pattern"], v["repeat"].get<size_t>());
            // Long plaintexts and payloads are compared by their SHA-256 rather than in full.
            QCOMPARE(toHex(sha256(plaintext)), v["plaintext_sha256"].get<std::string>());
            const std::string payload = nip44::encrypt(plaintext, key, hex32(v["nonce"]));
            QCOMPARE(toHex(sha256(payload)), v["payload_sha256"].get<std::string>());
            QCOMPARE(nip44::decrypt(payload, key), plaintext);
        }
    }

    void invalidDecrypts()
    {
        for (const auto &v : vectors()["invalid"]["decrypt"]) {
            const std::string note = v["note"];
            const std::string error = errorOf(
                [&] { nip44::decrypt(v["payload"].get<std::string>(), hex32(v["conversation_key"])); });
            // rfind(note, 0) == 0 is a prefix test, so each error text must begin with the
            // vector's note. It may add detail after it.
            QVERIFY2(error.rfind(note, 0) == 0, (note + " / got: " + error).c_str());
        }
    }

    // The vector file lists these lengths as invalid for plain version 2; with the 32-bit length
    // extension only the empty plaintext still is.
    void plaintextLengths_data()
    {
        // The prefix is the size of the length field: 2 bytes up to 65535, and 6 bytes for the
        // wide 32-bit form. shortLengthInWideForm builds the wide form by hand.
        QTest::addColumn<qulonglong>("length");
        QTest::addColumn<int>("prefix");
        for (const auto &v : vectors()["invalid"]["encrypt_msg_lengths"]) {
            const auto length = v.get<uint64_t>();
            // Each row is named after its length, so a failing size can be seen in the output.
            QTest::newRow(std::to_string(length).c_str()) << qulonglong(length) << (length <= 65535 ? 2 : 6);
        }
        // These rows add the largest length that still uses the 2-byte form and the smallest
        // length allowed.
        QTest::newRow("65535") << qulonglong(65535) << 2;
        QTest::newRow("1") << qulonglong(1) << 2;
    }

    void plaintextLengths()
    {
        QFETCH(qulonglong, length);
        QFETCH(int, prefix);
        const Bytes32 key = randomBytes32();
        const std::string plaintext(length, 'z');
        if (length == 0) {
            QCOMPARE(errorOf([&] { nip44::encrypt(plaintext, key); }),
                     std::string("invalid plaintext size: must be between 1 and 4294967295 bytes"));
            return;
        }
        const std::string payload = nip44::encrypt(plaintext, key);
        // Layout: 1 version byte, 32 nonce bytes, the length prefix, the padded plaintext and a
        // 32-byte MAC. For a length of 1 that is 1 + 32 + 2 + 32 + 32 = 99.
        QCOMPARE(decodePayload(payload).size(), size_t(1 + 32 + prefix + nip44::calcPaddedLen(length) + 32));
        QCOMPARE(nip44::decrypt(payload, key), plaintext);
    }

    void oneByteGivesTheShortestPayload()
    {
        const std::string payload = nip44::encrypt("a", randomBytes32());
        // 99 bytes is a multiple of 3, so base64 gives exactly 99 / 3 × 4 = 132 characters with no
        // padding.
        QCOMPARE(payload.size(), size_t(132));
        QCOMPARE(decodePayload(payload).size(), size_t(99));
    }

    void orderOfChecks_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("error");
        // Each row is made from this payload using the same key that orderOfChecks decrypts with.
        // That way a row fails only at the check it targets.
        const std::string valid = nip44::encrypt("hello", Bytes32{});
        // The text length is checked before anything else, so even a leading '#' is reported as a
        // length error here.
        QTest::newRow("short") << QByteArray("#abc") << QByteArray("invalid payload length: 4");
        // A payload of valid length that starts with '#' is refused for its version before any
        // base64 decoding.
        QTest::newRow("hash") << QByteArray(("#" + valid.substr(1)).c_str())
                              << QByteArray("unknown encryption version");
        QTest::newRow("not base64") << QByteArray(std::string(132, '*').c_str())
                                    << QByteArray("invalid base64: ");
        // One blank replaces character 100. The text keeps its length but is no longer base64.
        QTest::newRow("blank inside") << QByteArray((valid.substr(0, 100) + " " + valid.substr(101)).c_str())
                                      << QByteArray("invalid base64: ");
        // 97 bytes encode to 132 characters, the same as the shortest valid payload. So the text
        // passes the length check and fails only on the decoded size.
        QTest::newRow("97 bytes") << QByteArray(nip44::base64Encode(Bytes(97, 2)).c_str())
                                  << QByteArray("invalid data length: 97");
        // Right size and valid base64, but the version byte is 1, so the version check on the
        // decoded bytes refuses it.
        Bytes v1(99, 0);
        v1[0] = 1;
        QTest::newRow("version 1") << QByteArray(nip44::base64Encode(v1).c_str())
                                   << QByteArray("unknown encryption version 1");
        std::string badMac = valid;
        // Character 60 encodes decoded bytes 45 to 47. These lie in the ciphertext of the 99-byte
        // "hello" payload, before the MAC, so only the MAC check can catch the change.
        badMac[60] = badMac[60] == 'A' ? 'B' : 'A';
        QTest::newRow("mac") << QByteArray(badMac.c_str()) << QByteArray("invalid MAC");
    }

    void orderOfChecks()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, error);
        const std::string got = errorOf([&] { nip44::decrypt(payload.toStdString(), Bytes32{}); });
        // Messages are matched by prefix, so the "invalid base64: " rows accept any detail after
        // the colon.
        QVERIFY2(got.rfind(error.toStdString(), 0) == 0, got.c_str());
    }

    // A 32-bit length is only for plaintexts of 65536 bytes and more; a well-authenticated payload
    // that uses it for a short one is refused.
    void shortLengthInWideForm()
    {
        // A fixed nonce makes both forged payloads reuse the keystream recovered from the real
        // one.
        const Bytes32 key = randomBytes32();
        const Bytes32 nonce = randomBytes32();
        // The keystream, recovered from a known plaintext: 2 + 320 bytes.
        const std::string known(300, 'k');
        // 300 bytes pad to 320 (5 chunks of 64), so the keystream covers 2 + 320 = 322 bytes. That
        // is enough for both forms built below.
        Bytes data = decodePayload(nip44::encrypt(known, key, nonce));
        // Skips the version byte and the 32-byte nonce and drops the 32-byte MAC, leaving only the
        // ciphertext.
        Bytes keystream(data.begin() + 33, data.end() - 32);
        Bytes plain(keystream.size(), 0);
        // The real plaintext starts with a big-endian 16-bit length. Everything after the 300 'k'
        // bytes is zero padding.
        plain[0] = uint8_t(known.size() >> 8);
        plain[1] = uint8_t(known.size());
        std::fill(plain.begin() + 2, plain.begin() + 2 + long(known.size()), 'k');
        // ChaCha20 is a stream cipher, so XOR with the known plaintext turns the ciphertext into
        // the keystream.
        for (size_t i = 0; i < keystream.size(); ++i)
            keystream[i] ^= plain[i];

        const uint32_t length = 250; // 6 + calcPaddedLen(250) = 262 bytes
        // Bytes 0 and 1 are zero, and bytes 2 to 5 hold the 32-bit big-endian length. Since 250 <
        // 256, only byte 5 is non-zero.
        Bytes padded(6 + nip44::calcPaddedLen(length), 0);
        padded[5] = uint8_t(length);
        std::fill(padded.begin() + 6, padded.begin() + 6 + length, 'w');
        // Version byte 2, then the nonce, then the forged plaintext XOR the keystream, which gives
        // a ciphertext that decrypts to it.
        Bytes forged{2};
        forged.insert(forged.end(), nonce.begin(), nonce.end());
        for (size_t i = 0; i < padded.size(); ++i)
            forged.push_back(padded[i] ^ keystream[i]);
        const auto keys = nip44::getMessageKeys(key, nonce);
        uint8_t mac[32];
        size_t macLen = 0;
        // HMAC-SHA256 with the message's HMAC key over everything after the version byte (the
        // nonce and the ciphertext). This makes the forgery pass the MAC check, so only the
        // padding rule can refuse it.
        QVERIFY(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keys.hmacKey.data(), 32,
                          forged.data() + 1, forged.size() - 1, mac, sizeof mac, &macLen));
        forged.insert(forged.end(), mac, mac + 32);

        QCOMPARE(errorOf([&] { nip44::decrypt(nip44::base64Encode(forged), key); }),
                 std::string("invalid padding"));
        // The same bytes with the 16-bit length are accepted: only the wide form was wrong.
        Bytes narrow{2};
        narrow.insert(narrow.end(), nonce.begin(), nonce.end());
        // The same 250 bytes with a 2-byte length: 2 + 256 = 258 bytes, still within the
        // keystream.
        Bytes plain2(2 + nip44::calcPaddedLen(length), 0);
        plain2[1] = uint8_t(length);
        std::fill(plain2.begin() + 2, plain2.begin() + 2 + length, 'w');
        for (size_t i = 0; i < plain2.size(); ++i)
            narrow.push_back(plain2[i] ^ keystream[i]);
        QVERIFY(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keys.hmacKey.data(), 32,
                          narrow.data() + 1, narrow.size() - 1, mac, sizeof mac, &macLen));
        narrow.insert(narrow.end(), mac, mac + 32);
        QCOMPARE(nip44::decrypt(nip44::base64Encode(narrow), key), std::string(length, 'w'));
    }

    void freshNonceEveryTime()
    {
        const Bytes32 key = randomBytes32();
        // With no nonce given, encrypt draws a new one each call, so the same plaintext and key
        // must give different payloads.
        QVERIFY(nip44::encrypt("same", key) != nip44::encrypt("same", key));
    }
};

QTEST_GUILESS_MAIN(TestNip44)
#include "test_nip44.moc"
