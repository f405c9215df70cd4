// The command-line face of payload encryption, gift wraps and proof of work, run as a real process.
#include "client/nostr/pow.h"
#include "support/cli_runner.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <fstream>

using namespace vestrel;
using nlohmann::json;
using vestrel::test::runCli;

namespace {

// Runs the command-line tool as a real process through runCli. It covers payload encryption
// against the first known-answer vector loaded by vector0, a tampered ciphertext that fails its
// MAC check, wrapping and unwrapping for a direct chat and for a group, and mining an event with
// proof of work before verifying it. Keys come from the tool's own `keygen` and `pubkey` commands,
// so every test also relies on those two working.
json vector0()
{
    std::ifstream in(VESTREL_VECTORS_DIR "/nip44.vectors.json");
    return json::parse(in)["v2"]["valid"]["encrypt_decrypt"][0];
}

// Hex secret and public key, exactly as the tool prints them.
struct Keys {
    QString sec;
    QString pub;
};

// Only the stdout JSON is read; the exit code of `keygen` is not checked here.
Keys keygen()
{
    const auto r = runCli({"keygen"});
    const auto j = json::parse(r.out.toStdString());
    return {QString::fromStdString(j["sec"]), QString::fromStdString(j["pub"])};
}

QString pubOf(const QString &sec)
{
    const auto r = runCli({"pubkey", "--sec", sec});
    return QString::fromStdString(json::parse(r.out.toStdString())["pub"]);
}

} // namespace

class TestCryptoCli : public QObject {
    Q_OBJECT

private slots:
    // The vector gives both secrets but no public key, so the second party's key is derived with
    // `pubkey`. The fixed --nonce makes encryption repeatable, so the payload must match the
    // vector exactly. Decrypting with roles swapped, sec2 with sec1's public key, must return the
    // plaintext byte for byte, with no trailing newline.
    void nip44KnownAnswer()
    {
        const json v = vector0();
        const QString sec1 = QString::fromStdString(v["sec1"]);
        const QString pub2 = pubOf(QString::fromStdString(v["sec2"]));

        auto r = runCli({"nip44", "conversation-key", "--sec", sec1, "--pub", pub2});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(json::parse(r.out.toStdString())["key"].get<std::string>(),
                 v["conversation_key"].get<std::string>());

        const QByteArray plaintext = QByteArray::fromStdString(v["plaintext"]);
        r = runCli(
            {"nip44", "encrypt", "--sec", sec1, "--pub", pub2, "--nonce", QString::fromStdString(v["nonce"])},
            plaintext);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed().toStdString(), v["payload"].get<std::string>());

        r = runCli({"nip44", "decrypt", "--sec", QString::fromStdString(v["sec2"]), "--pub", pubOf(sec1)},
                   r.out);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, plaintext);
    }

    void nip44DecryptFailureIsItsText()
    {
        const Keys a = keygen(), b = keygen();
        auto r = runCli({"nip44", "encrypt", "--sec", a.sec, "--pub", b.pub}, "secret");
        QByteArray payload = r.out.trimmed();
        // Swapping 'A' and 'B' at offset 50 always changes that byte, whatever was there before.
        payload[50] = payload[50] == 'A' ? 'B' : 'A';
        r = runCli({"nip44", "decrypt", "--sec", b.sec, "--pub", a.pub}, payload);
        QCOMPARE(r.exitCode, 2);
        // A failed check exits 2, prints exactly "invalid MAC" on stderr and writes nothing to
        // stdout.
        QCOMPARE(r.err.trimmed(), QByteArray("invalid MAC"));
        QVERIFY(r.out.isEmpty());
    }

    void wrapThenUnwrap()
    {
        const Keys alice = keygen(), bob = keygen(), carol = keygen();
        // The "BOB" in the template is replaced by Bob's real key before it is sent.
        const QByteArray tmpl = R"({"kind":14,"tags":[["p","BOB"]],"content":"coucou"})";
        auto r = runCli({"wrap", "--sec", alice.sec, "--to", bob.pub},
                        QByteArray(tmpl).replace("BOB", bob.pub.toUtf8()));
        QCOMPARE(r.exitCode, 0);
        const auto lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2); // bob's, then alice's own copy

        r = runCli({"unwrap", "--sec", bob.sec}, lines[0]);
        QCOMPARE(r.exitCode, 0);
        const auto rumor = json::parse(r.out.toStdString());
        QCOMPARE(rumor["content"].get<std::string>(), std::string("coucou"));
        QCOMPARE(rumor["pubkey"].get<std::string>(), alice.pub.toStdString());
        QVERIFY(!rumor.contains("sig"));

        // Carol cannot open a wrap made for Bob; it fails the same way as a tampered payload.
        r = runCli({"unwrap", "--sec", carol.sec}, lines[0]);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err.trimmed(), QByteArray("invalid MAC"));

        // A group typing signal with --expiration gives one wrap each for Bob and Carol. Each
        // wrap's second tag is the expiration with the given value.
        r = runCli({"wrap", "--sec", alice.sec, "--to", bob.pub + "," + carol.pub, "--group", "--expiration",
                    "1900000000"},
                   R"({"kind":21411,"tags":[],"content":""})");
        QCOMPARE(r.exitCode, 0);
        const auto typing = r.out.trimmed().split('\n');
        QCOMPARE(typing.size(), 2); // no copy of a typing signal for the sender
        for (const auto &line : typing)
            QCOMPARE(json::parse(line.toStdString())["tags"][1],
                     json::parse(R"(["expiration","1900000000"])"));
    }

    void mineSignsWithProofOfWork()
    {
        const Keys a = keygen();
        // The template's nonce tag has target "2"; `mine` must replace it with the requested 10
        // bits and add no other tag.
        auto r = runCli({"mine", "--sec", a.sec, "--bits", "10"},
                        R"({"kind":1,"tags":[["nonce","5","2"]],"content":"miné"})");
        QCOMPARE(r.exitCode, 0);
        const auto event = json::parse(r.out.toStdString());
        // The id must really start with at least 10 zero bits, not just claim it in the tag.
        QVERIFY(nostr::leadingZeroBits(event["id"].get<std::string>()) >= 10);
        QCOMPARE(event["tags"].size(), size_t(1));
        QCOMPARE(event["tags"][0][2].get<std::string>(), std::string("10"));
        // The mined event goes back through `verify` unchanged, which must report it valid.
        r = runCli({"verify"}, r.out);
        QCOMPARE(r.out.trimmed(), QByteArray(R"({"valid":true})"));
    }
};

QTEST_GUILESS_MAIN(TestCryptoCli)
#include "test_crypto_cli.moc"
