// The journal copied back into the database file by a worker while commits go on, and nothing
// written lost.
#include "client/store/checkpoint_aside.h"
#include "client/store/database.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;

class TestCheckpointAside : public QObject {
    Q_OBJECT

private slots:
    void theJournalIsCopiedAsideAndNothingIsLost()
    {
        QTemporaryDir dir;
        const std::string filler(3000, 'x'); // most of a page per row
        const int rows = 3000;
        {
            store::Database db(dir.filePath("test.sqlite"));
            store::CheckpointAside aside(db);
            const qint64 before = QFileInfo(db.path()).size();
            for (int i = 0; i < rows; ++i)
                db.setMeta("row." + std::to_string(i), filler);
            // Without a copy the journal would hold every page written: several thousand.
            QVERIFY(QTest::qWaitFor(
                [&] { return QFileInfo(db.path()).size() > before + qint64(rows) * 2000; }, 20000));
            db.setMeta("last", 1);
        }
        store::Database reopened(dir.filePath("test.sqlite"));
        for (const int i : {0, rows / 2, rows - 1})
            QCOMPARE(reopened.getMeta("row." + std::to_string(i)).get<std::string>(), filler);
        QCOMPARE(reopened.getMeta("last").get<int>(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCheckpointAside)
#include "test_checkpoint_aside.moc"
