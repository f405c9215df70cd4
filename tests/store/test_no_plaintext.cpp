// No plaintext on disk: after a session that writes private messages (with an attachment),
// a group, a follow list, chat settings, an invitation and a deferred event, some of it while
// the vault was locked, and then locks, neither the database file nor its journals hold a
// single copy of the marker text.
#include "client/common/user_error.h"
#include "client/identity/device_key.h"
#include "client/identity/vault.h"
#include "client/nostr/event.h"
#include "client/relays/outbox.h"
#include "client/store/database.h"
#include "client/store/records.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"
#include "store/message_fixture.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/json_compare.h"

using namespace vestrel;
using namespace vestrel::store;
using nlohmann::json;
using test::await;

namespace {

const std::string kMarker = "ZEPHYRINE-QUOKKA-7731";
// Written plain on purpose, to show that the scan sees what the files hold.
const std::string kControl = "CONTROLE-VISIBLE-4410";
const std::string kPeer(64, 'b');

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DirectMessageRecord line(const std::string &id, const std::string &text)
{
    return test::textLine(id, text, kPeer);
}

} // namespace

class TestNoPlaintext : public QObject {
    Q_OBJECT

private slots:
    void sessionLeavesNoPlaintextOnDisk()
    {
        QTemporaryDir dir;
        auto db = Database::openInFolder(dir.path());
        identity::FileDeviceKeyStore deviceKeys(QDir(dir.path()).filePath(QStringLiteral("device.key")));
        Sealing sealing;
        SealedData data(*db, sealing);
        identity::IdentityVault vault(*db, deviceKeys);
        vault.setDataKeySink([&](const std::optional<Bytes32> &key) { sealing.setDataKey(key); });
        vault.setSealingMigration([&] { return data.migratePlainDataToSealed(); });
        relays::Outbox outbox(*db, sealing);

        await(vault.createIdentity());
        vault.lockVault();

        // Locked: the follow list and a message can only be stored plain for now.
        data.setMeta("follows", json::array({kPeer, kMarker + "-suivi-verrouille"}));
        data.putMessage(line(std::string(64, '0'), kMarker + " écrit verrouillé"));
        data.putGroup({.id = "g:0", .gid = "0", .name = kMarker + " groupe verrouillé"});
        QVERIFY(fileBytes(db->path() + "-wal").contains(QByteArray::fromStdString(kMarker)));

        await(vault.unlockWithMasterKey());

        // The session.
        DirectMessageRecord media = line(std::string(64, '1'), kMarker + " avec une image");
        media.type = "media";
        media.to = kMarker + "-destinataire";
        media.media = DirectMessageMedia{
            "image/jpeg", "photo.jpg", toBytes(kMarker + "-octets-du-fichier"),
            1.0,          "",          json{{"key", kMarker + "-cle-aes"}, {"url", "http://127.0.0.1/x"}},
            false};
        data.putMessage(media);
        std::vector<DirectMessageRecord> history;
        for (int i = 0; i < 300; ++i)
            history.push_back(line("h" + std::to_string(1000 + i), kMarker + " ligne " + std::to_string(i)));
        await(data.putMessages(history));
        // Every change to a message rewrites its row.
        DirectMessageRecord seen = *data.message(std::string(64, '1'));
        seen.status = MessageStatus::Seen;
        seen.reacts[kPeer] = "🔥";
        data.putMessage(seen);

        data.putGroup({.id = "g:1",
                       .gid = "1",
                       .name = kMarker + " les randonneurs",
                       .members = {kPeer, kMarker + "-membre"},
                       .creator = kPeer,
                       .topics = {kMarker + "-sujet"}});
        data.putInvite({.secret = "a1b2c3d4" + kMarker,
                        .gid = "1",
                        .name = kMarker + " invitation",
                        .createdBy = kPeer,
                        .createdAt = 1700000000});
        data.setMeta("follows", json::array({kPeer, kMarker + "-suivi"}));
        data.setMeta("group.pending", json{{"2", {{"name", kMarker + " en attente"}}}});
        data.setMeta("chat.hidden", json::array({kMarker + "-masque"}));

        nostr::Event deferred;
        deferred.id = std::string(64, 'd');
        deferred.pubkey = kPeer;
        deferred.created_at = 1700000000;
        deferred.kind = 1;
        deferred.content = kMarker + " alerte différée";
        outbox.enqueue(deferred, 1800000000);

        db->profiles().put({.pubkey = kPeer, .name = kControl});
        vault.lockVault();

        // What the session wrote reads back after the next unlock.
        const QByteArray marker = QByteArray::fromStdString(kMarker);
        const QString path = db->path();
        const QByteArray raw = fileBytes(path) + fileBytes(path + "-wal") + fileBytes(path + "-journal");
        QVERIFY(raw.contains(QByteArray::fromStdString(kControl)));
        QVERIFY2(!raw.contains(marker), "the marker is on disk");

        await(vault.unlockWithMasterKey());
        QCOMPARE(data.message(std::string(64, '0'))->text, kMarker + " écrit verrouillé");
        QCOMPARE_JSON(data.message(std::string(64, '1'))->media->remote["key"], json(kMarker + "-cle-aes"));
        QCOMPARE(data.group("g:1")->name, kMarker + " les randonneurs");
        QCOMPARE(data.invitesOf("1").at(0).name, kMarker + " invitation");
        QCOMPARE_JSON(data.getMeta("follows", json::array())[1], json(kMarker + "-suivi"));
    }
};

QTEST_GUILESS_MAIN(TestNoPlaintext)
#include "test_no_plaintext.moc"
