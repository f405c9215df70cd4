// The chat store's bookkeeping of discreet finds between two scans: a find keeps the time it was
// first made, lines without a vanish delay are due once a minute after it, and a find whose
// undelayed lines left stays on what remains of it.
#include "client/chat/discreet_finds.h"

#include <QTest>

using namespace vestrel;
using chat::DiscreetFinds;

namespace {

const std::string kKey(64, 'a');
const std::string kSelf(64, 's');
const std::string kPeer(64, 'p');

discreet::Find found(std::vector<std::string> ids, std::string author = kPeer)
{
    return discreet::Find{"le secret", std::move(ids), std::move(author), 0};
}

// Lines of the conversation and their vanish delays; absent lines are gone.
struct Lines {
    std::map<std::string, int> ttl;
    DiscreetFinds::TtlOf of() const
    {
        return [this](const std::string &id) -> std::optional<int> {
            const auto it = ttl.find(id);
            return it == ttl.end() ? std::nullopt : std::optional<int>(it->second);
        };
    }
};

} // namespace

class TestDiscreetFinds : public QObject {
    Q_OBJECT

private slots:
    void aFindKeepsItsTimeAcrossScans()
    {
        DiscreetFinds finds;
        Lines lines{{{"x", 60}, {"y", 60}}};
        QVERIFY(finds.update(kKey, {found({"x", "y"}, kSelf)}, kSelf, lines.of(), 1000));
        const auto shown = finds.json(kKey);
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY(shown[0]["id"] == "y");
        QVERIFY(shown[0]["mine"].get<bool>());
        QVERIFY(shown[0]["hideAt"].is_null());
        // The same find again, later: nothing changes for the page.
        QVERIFY(!finds.update(kKey, {found({"x", "y"}, kSelf)}, kSelf, lines.of(), 50'000));
        QVERIFY(finds.takeDue(1'000'000).empty());
        // A find whose lines are not all there any more is dropped.
        lines.ttl.erase("x");
        QVERIFY(finds.update(kKey, {found({"x", "y"})}, kSelf, lines.of(), 60'000));
        QVERIFY(!finds.has(kKey));
    }

    void undelayedLinesAreDueOnceAMinuteAfterTheFind()
    {
        DiscreetFinds finds;
        Lines lines{{{"a", 0}, {"b", 60}, {"c", 0}}};
        QVERIFY(finds.update(kKey, {found({"a", "b", "c"})}, kSelf, lines.of(), 10'000));
        QCOMPARE(finds.json(kKey)[0]["hideAt"].get<int64_t>(), int64_t(70'000));
        // Scanned again later, it keeps its first time.
        QVERIFY(!finds.update(kKey, {found({"a", "b", "c"})}, kSelf, lines.of(), 40'000));
        QVERIFY(finds.takeDue(69'999).empty());
        const auto due = finds.takeDue(70'000);
        QCOMPARE(due.at(kKey), (std::vector<std::string>{"a", "c"}));
        QVERIFY(finds.takeDue(200'000).empty());

        // Its undelayed lines gone, the rest no longer reveals: it stays on what remains…
        lines.ttl.erase("a");
        lines.ttl.erase("c");
        QVERIFY(finds.update(kKey, {}, kSelf, lines.of(), 71'000));
        QVERIFY(finds.json(kKey)[0]["ids"] == DiscreetFinds::Json::array({"b"}));
        // …until a new find claims that line, or it goes too.
        lines.ttl["d"] = 60;
        QVERIFY(finds.update(kKey, {found({"b", "d"})}, kSelf, lines.of(), 72'000));
        QCOMPARE(finds.json(kKey).size(), size_t(1));
        QVERIFY(finds.json(kKey)[0]["ids"] == DiscreetFinds::Json::array({"b", "d"}));
        lines.ttl.clear();
        QVERIFY(finds.update(kKey, {}, kSelf, lines.of(), 73'000));
        QVERIFY(!finds.has(kKey));
        QVERIFY(finds.json() == DiscreetFinds::Json::object());
    }
};

QTEST_GUILESS_MAIN(TestDiscreetFinds)
#include "test_discreet_finds.moc"
