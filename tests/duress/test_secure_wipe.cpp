// The kill switch's wipe on a real database file: what must outlive it is written in the same
// transaction, and nothing of the old rows stays readable in the file or its journal.
#include "client/store/data_folder.h"
#include "client/store/database.h"
#include "client/store/preferences.h"
#include "client/store/secure_wipe.h"
#include "support/json_compare.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace vestrel;
using namespace vestrel::store;
using json = nlohmann::json;

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestSecureWipe : public QObject {
    Q_OBJECT

private slots:
    void refillIsAllOrNothingWithTheWipe()
    {
        QTemporaryDir dir;
        const QString path = databasePath(dir.path());
        auto db = Database::openInFolder(dir.path());
        Preferences prefs(db.get());
        QVERIFY(prefs.set("vestrel.theme", "dark"));
        const std::string old(64, 'a');
        const std::string kept(64, 'b');
        const std::string marker = "QUETZALMARKER";
        db->outboxQueue().put({.id = old, .created_at = 1});
        db->setMeta("pubkey", marker);
        for (int i = 0; i < 200; ++i)
            db->directMessages().put(
                {.id = "dm" + std::to_string(i), .peer = old, .type = "text", .text = marker});

        // A refill that fails leaves everything as it was.
        bool failed = false;
        try {
            wipeAndRefill(*db, [&] {
                db->outboxQueue().put({.id = kept, .created_at = 2});
                throw std::runtime_error("disk full");
            });
        } catch (const std::runtime_error &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(db->outboxQueue().get(old));
        QVERIFY(!db->outboxQueue().get(kept));
        QCOMPARE_JSON(db->getMeta("pubkey"), json(marker));

        wipeAndRefill(*db, [&] { db->outboxQueue().put({.id = kept, .created_at = 2}); });
        QCOMPARE(db->outboxQueue().count(), int64_t(1));
        QVERIFY(db->outboxQueue().get(kept));
        QVERIFY(db->getMeta("pubkey", nullptr).is_null());
        QCOMPARE(db->directMessages().count(), int64_t(0));
        QCOMPARE(prefs.get("vestrel.theme").value_or(""), std::string("dark"));
        // Neither the rebuilt file nor its journal still holds the old rows.
        const QByteArray raw = fileBytes(path) + fileBytes(path + "-wal");
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains(QByteArray::fromStdString(marker)));
        QVERIFY(!raw.contains(QByteArray::fromStdString(old)));
        QVERIFY(fileBytes(path + "-wal").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSecureWipe)
#include "test_secure_wipe.moc"
