// ENS: namehash vectors, call encoding, and decoding of answers that come from outside.
#include "client/common/hex.h"
#include "client/discovery/ens.h"
#include "support/await_task.h"
#include "support/http_fixture.h"

#include <QtTest>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

using namespace vestrel;
using namespace vestrel::discovery;
using vestrel::test::HttpFixture;
using vestrel::test::HttpFixtureReply;
using vestrel::test::HttpFixtureRequest;

namespace {

// One 32-byte ABI word in hex: the value as 16 hex digits after 48 zeros, 64 digits in all, so
// wordHex(9) ends in 0000000000000009.
std::string wordHex(uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return std::string(48, '0') + buf;
}

// The answer eth_call gives for a returned string: a word holding offset 32, a word holding the
// byte length, then the bytes in hex padded with zeros to whole words. For "ok" that is 0x20, then
// 2, then "6f6b" and 60 zeros, since 2 bytes round up to 32.
std::string abiStringHex(const std::string &s)
{
    std::string data = toHex(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    data.append(((s.size() + 31) / 32 * 32 - s.size()) * 2, '0');
    return "0x" + wordHex(32) + wordHex(s.size()) + data;
}

// A JSON-RPC 2.0 success body with id 1 carrying result; passing nullptr gives a null result.
HttpFixtureReply rpcResult(const nlohmann::json &result)
{
    HttpFixtureReply r;
    r.body =
        QByteArray::fromStdString(nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}.dump());
    return r;
}

} // namespace

class TestEns : public QObject {
    Q_OBJECT
private slots:
    void namehash_data();
    void namehash();
    void selectorsAndEncoding();
    void abiString_data();
    void abiString();
    void address();
    void textRecordThroughRpc();
    void rpcFallsThroughToNextEndpoint();
};

void TestEns::namehash_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hash");
    QTest::newRow("root") << "" << QString(64, '0');
    QTest::newRow("eth") << "eth"
                         << "93cdeb708b7545dc668eb9280176169d1c33cfd8ed6f04690a0bcc88a93fc4ae";
    QTest::newRow("foo.eth") << "foo.eth"
                             << "de9b09fd7c5f901e23a3f19fecc54828e9c848539801e86591bd9801b019f84f";
    QTest::newRow("upper case") << "FOO.eth"
                                << "de9b09fd7c5f901e23a3f19fecc54828e9c848539801e86591bd9801b019f84f";
}

void TestEns::namehash()
{
    QFETCH(QString, name);
    QFETCH(QString, hash);
    QCOMPARE(QString::fromStdString(toHex(ensNamehash(name.toStdString()))), hash);
}

void TestEns::selectorsAndEncoding()
{
    // A selector is the first 4 bytes, 8 hex digits, of keccak256 over the function signature, so
    // these two lines check the hash itself against known selectors.
    QCOMPARE(toHex(keccak256("resolver(bytes32)")).substr(0, 8), std::string("0178b8bf"));
    QCOMPARE(toHex(keccak256("text(bytes32,string)")).substr(0, 8), std::string("59d1d43c"));
    const Bytes32 node = ensNamehash("foo.eth");
    QCOMPARE(encodeResolverCall(node), "0x0178b8bf" + toHex(node));
    const std::string call = encodeTextCall(node, "durnovell");
    // The call is 0x, 8 selector digits, then four words: node, offset of the string, its length,
    // and its 9 bytes padded to one word.
    QCOMPARE(call.size(), size_t(2 + 8 + 64 * 4));
    // Offset 0x40 counts from the start of the arguments and skips the two head words, node and
    // offset, to reach the length word.
    QCOMPARE(call.substr(10 + 64, 64), wordHex(0x40));
    QCOMPARE(call.substr(10 + 128, 64), wordHex(9));
    // The 9 bytes of the key take 18 hex digits; the rest of that word is padding.
    QCOMPARE(call.substr(10 + 192, 18), toHex(toBytes("durnovell")));
    // The argument encodes exactly as an answer of the same string would.
    QCOMPARE(decodeAbiString("0x" + wordHex(32) + call.substr(10 + 128)),
             std::optional<std::string>("durnovell"));
}

void TestEns::abiString_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QString::fromStdString(abiStringHex("DURNOV1.abc")) << true << "DURNOV1.abc";
    QTest::newRow("empty text") << QString::fromStdString(abiStringHex("")) << true << "";
    // toUpper also turns the prefix into 0X, so it is put back and only the digits are upper case.
    QTest::newRow("upper-case hex")
        << QString::fromStdString(abiStringHex("ok")).toUpper().replace("0X", "0x") << true << "ok";
    QTest::newRow("empty answer") << "0x" << false << "";
    QTest::newRow("not hex") << "0xzz" << false << "";
    QTest::newRow("odd length") << "0x123" << false << "";
    QTest::newRow("offset past the end")
        << QString::fromStdString("0x" + wordHex(4096) + wordHex(2) + std::string(64, '0')) << false << "";
    QTest::newRow("huge offset") << QString::fromStdString("0x" + std::string(64, 'f') + wordHex(2)) << false
                                 << "";
    QTest::newRow("length past the end")
        << QString::fromStdString("0x" + wordHex(32) + wordHex(100) + std::string(64, '6')) << false << "";
    QTest::newRow("huge length") << QString::fromStdString("0x" + wordHex(32) + std::string(64, 'f') +
                                                           std::string(64, '6'))
                                 << false << "";
    // Offset 40 is not a word boundary and leaves no room for a length word: the answer has 64
    // bytes, and a word starting at 40 would end at 72.
    QTest::newRow("offset inside the last word")
        << QString::fromStdString("0x" + wordHex(40) + wordHex(0)) << false << "";
}

void TestEns::abiString()
{
    QFETCH(QString, data);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    const auto got = decodeAbiString(data.toStdString());
    QCOMPARE(got.has_value(), valid);
    if (valid)
        QCOMPARE(QString::fromStdString(*got), text);
}

void TestEns::address()
{
    // An address answer is one word: 24 zero digits of padding, then the 20-byte address, which
    // comes back with 0x and without the padding.
    const std::string addr = "231b0ee14048e9dccd1d247744d114a4eb5e8e63";
    QCOMPARE(decodeAbiAddress("0x" + std::string(24, '0') + addr), std::optional<std::string>("0x" + addr));
    QVERIFY(isZeroAddress(*decodeAbiAddress("0x" + std::string(64, '0'))));
    QVERIFY(!decodeAbiAddress("0x1234"));
    QVERIFY(!decodeAbiAddress("0x" + std::string(64, 'f')));
}

// The fixture plays an RPC node for a two-step lookup: the registry names the resolver of the
// node, then that resolver gives the text record.
void TestEns::textRecordThroughRpc()
{
    HttpFixture rpc;
    const std::string resolverAddr = "0x231b0ee14048e9dccd1d247744d114a4eb5e8e63";
    const std::string registry = "0x00000000000c2e074ec69a0dfb2997ba6c7d2e1e";
    const Bytes32 node = ensNamehash("ops.eth");
    rpc.route("/rpc", [&](const HttpFixtureRequest &req) {
        const auto body = nlohmann::json::parse(req.body.toStdString());
        const auto &call = body["params"][0];
        // A request with the wrong version, method, block tag or content type gets a null result,
        // so the lookup only succeeds when all four are right.
        if (body["jsonrpc"] != "2.0" || body["method"] != "eth_call" || body["params"][1] != "latest" ||
            req.headers.value("content-type") != "application/json")
            return rpcResult(nullptr);
        if (call["to"] == registry && call["data"] == encodeResolverCall(node))
            return rpcResult("0x" + std::string(24, '0') + resolverAddr.substr(2));
        if (call["to"] == resolverAddr && call["data"] == encodeTextCall(node, "durnovell"))
            return rpcResult(abiStringHex("hello DURNOV1.x"));
        // Every other call, including the registry query for none.eth, gets an empty answer.
        return rpcResult("0x");
    });
    EnsClient ens({rpc.urlStd("/rpc")}, registry);
    QCOMPARE(test::await(ens.textRecord("ops.eth", "durnovell")), std::string("hello DURNOV1.x"));
    // A name without a resolver yields nothing and asks no resolver.
    rpc.clearRequests();
    QCOMPARE(test::await(ens.textRecord("none.eth", "durnovell")), std::string());
    // One request only, the registry query: with no resolver found, no text query is sent.
    QCOMPARE(rpc.count("/rpc"), 1);
}

// ethCall tries the endpoints in order: an HTTP 500, a JSON-RPC error and a reply that never comes
// each pass the call to the next, and the fourth answers.
void TestEns::rpcFallsThroughToNextEndpoint()
{
    HttpFixture rpc;
    rpc.routeText("/down", "oops", 500);
    rpc.route("/no-result", [](const HttpFixtureRequest &) {
        HttpFixtureReply r;
        r.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"x"}})";
        return r;
    });
    rpc.route("/slow", [](const HttpFixtureRequest &) {
        HttpFixtureReply r;
        r.hang = true;
        return r;
    });
    rpc.route("/good", [](const HttpFixtureRequest &) { return rpcResult("0xabcd"); });
    EnsSettings settings;
    // 300 ms bounds the wait on /slow, which never replies.
    settings.timeoutMs = 300;
    EnsClient ens({rpc.urlStd("/down"), rpc.urlStd("/no-result"), rpc.urlStd("/slow"), rpc.urlStd("/good")},
                  "0x00000000000c2e074ec69a0dfb2997ba6c7d2e1e", settings);
    QCOMPARE(test::await(ens.ethCall("0x01", "0x02")), std::optional<std::string>("0xabcd"));
    // Asked once: the hanging endpoint is given up after its timeout, not retried.
    QCOMPARE(rpc.count("/slow"), 1);
}

QTEST_GUILESS_MAIN(TestEns)
#include "test_ens.moc"
