// JSON from outside the process: nesting depth is bounded before anything is built from it.
#include "client/bridge/bridge_protocol.h"
#include "client/common/json_input.h"

#include <QtTest>

#include <string>

using namespace vestrel;

namespace {
// Builds depth opening brackets, the inner text, then depth closing brackets; nested(2) gives
// "[[1]]", two levels of arrays.
std::string nested(int depth, const std::string &inner = "1")
{
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}
} // namespace

class JsonInputTest : public QObject {
    Q_OBJECT

private slots:
    void depth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // With the default inner "1", the arrays alone set the depth, so the bound itself passes
        // and one more level fails.
        QTest::newRow("at the bound") << QString::fromStdString(nested(kMaxJsonDepth)) << true;
        QTest::newRow("one over") << QString::fromStdString(nested(kMaxJsonDepth + 1)) << false;
        // The inner {"a":{}} adds two object levels under kMaxJsonDepth arrays, so the text ends
        // up over the bound.
        QTest::newRow("objects count too")
            << QString::fromStdString(nested(kMaxJsonDepth, "{\"a\":{}}")) << false;
        // One string holding 500 '[', an escaped quote and 500 '{'; only the outer array counts.
        // The escaped quote checks that the scan does not end the string early.
        QTest::newRow("brackets inside strings do not count")
            << QString::fromStdString("[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]")
            << true;
        QTest::newRow("a hundred thousand deep") << QString::fromStdString(nested(100000)) << false;
    }

    void depth()
    {
        // The depth check and both parsers must give the same verdict; a discarded result means
        // the text was refused.
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const std::string t = text.toStdString();
        QCOMPARE(jsonDepthWithin(t), accepted);
        QCOMPARE(!parseOutsideJson(t).is_discarded(), accepted);
        QCOMPARE(!parseOutsideOrderedJson(t).is_discarded(), accepted);
    }

    void deepBridgeCallIsRefused()
    {
        // The arguments of a call are copied; a hundred thousand levels used to overflow the stack.
        bridge::Json id;
        const std::string call = R"({"id":7,"op":"test.echo","args":{"a":)" + nested(100000) + "}}";
        QVERIFY(!bridge::parseCall(call, id).has_value());
        // The same call shape twenty levels deep still parses, so the refusal above comes from
        // depth alone.
        const std::string fine = R"({"id":8,"op":"test.echo","args":{"a":)" + nested(20) + "}}";
        QVERIFY(bridge::parseCall(fine, id).has_value());
    }
};

QTEST_GUILESS_MAIN(JsonInputTest)
#include "test_json_input.moc"
