/*
 * Turns rows of the three sealed tables into their sealed form and back. Each sealer splits a row
 * into an outer part, the plain fields the table keeps with the hidden ones blanked, and an inner
 * JSON that Sealing encrypts into blob and iv. Each opener decrypts the inner JSON, merges it
 * back, sets sealed to 0 and drops the box. The RowSealer singletons bundle a table name with its
 * seal, open and outer functions.
 */
#include "client/store/sealed_rows.h"

#include "client/store/records.h"
#include "client/store/sealing.h"

#include <QByteArray>

#include <array>
#include <initializer_list>

namespace vestrel::store {

using nlohmann::json;

namespace {

// The envelope of a sealed row; these fields never go into the inner JSON and are dropped from the
// outer part before a new box is added.
constexpr std::array<const char *, 3> kBoxFields = {"sealed", "blob", "iv"};

bool isBoxField(const std::string &field)
{
    return field == kBoxFields[0] || field == kBoxFields[1] || field == kBoxFields[2];
}

bool hasBox(const Row &row)
{
    const auto blob = row.find("blob");
    const auto iv = row.find("iv");
    // Both parts must be binary: a row marked sealed whose box is missing or held as text fails
    // canOpen and is returned unopened.
    return blob != row.end() && blob->is_binary() && iv != row.end() && iv->is_binary();
}

std::string text(const Row &row, const char *field)
{
    const auto it = row.find(field);
    // A missing or non-string field reads as "", so a message without text seals {"text": ""}.
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isOneOf(const std::string &field, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (field == name)
            return true;
    return false;
}

// Every field of `row` but the box and `kept`, for the sealed blob.
json hiddenFields(const Row &row, std::initializer_list<const char *> kept)
{
    json inner = json::object();
    for (const auto &[field, value] : row.items())
        if (!isBoxField(field) && !isOneOf(field, kept))
            inner[field] = value;
    return inner;
}

Row keptFields(const Row &row, std::initializer_list<const char *> kept)
{
    Row outer = json::object();
    for (const char *field : kept)
        if (const auto it = row.find(field); it != row.end())
            outer[field] = *it;
    return outer;
}

Row withBox(Row outer, const SealedBox &box)
{
    outer["sealed"] = 1;
    outer["blob"] = bytesValue(box.data);
    outer["iv"] = bytesValue(box.iv);
    return outer;
}

Row opened(Row row)
{
    row["sealed"] = 0;
    row.erase("blob");
    row.erase("iv");
    return row;
}

// ---- messages ----

json messageInner(const Row &row)
{
    // Only text, to and the media's blob and remote go into the inner JSON; every other field of
    // the message stays in the outer row.
    json inner = {{"text", text(row, "text")}, {"to", text(row, "to")}};
    const auto media = row.find("media");
    if (media == row.end() || !media->is_object())
        return inner;
    json hidden = json::object();
    if (const auto blob = media->find("blob"); blob != media->end() && blob->is_binary()) {
        const auto &bytes = blob->get_binary();
        // The file bytes are carried as base64 text inside the inner JSON, which is sealed as
        // dumped text; messageOpened decodes them back into binary.
        hidden["blob"] =
            QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))
                .toBase64()
                .toStdString();
    }
    // A null remote is not carried, so media with neither blob nor remote leaves hidden empty and
    // adds no media key.
    if (const auto remote = media->find("remote"); remote != media->end() && !remote->is_null())
        hidden["remote"] = *remote;
    if (!hidden.empty())
        inner["media"] = std::move(hidden);
    return inner;
}

Row messageOuter(const Row &row)
{
    // Starts from the whole row so status, reactions and other plain fields stay; any old box is
    // dropped before withBox adds the new one.
    Row outer = row;
    for (const char *field : kBoxFields)
        outer.erase(field);
    outer["text"] = "";
    outer["to"] = "";
    // The media keeps its other fields; blob is removed and remote set to null so neither the file
    // nor its descriptor stays in plain.
    if (const auto media = outer.find("media"); media != outer.end() && media->is_object()) {
        media->erase("blob");
        (*media)["remote"] = nullptr;
    }
    return outer;
}

Row messageOpened(Row row, const json &inner)
{
    row["text"] = text(inner, "text");
    row["to"] = text(inner, "to");
    const auto hidden = inner.find("media");
    const auto media = row.find("media");
    // Hidden media is restored only into a media object still present in the outer row; without
    // one it is dropped.
    if (hidden != inner.end() && hidden->is_object() && media != row.end() && media->is_object()) {
        if (const auto blob = hidden->find("blob"); blob != hidden->end() && blob->is_string()) {
            const QByteArray bytes =
                QByteArray::fromBase64(QByteArray::fromStdString(blob->get<std::string>()));
            (*media)["blob"] = json::binary(Bytes(bytes.begin(), bytes.end()));
        }
        if (const auto remote = hidden->find("remote"); remote != hidden->end())
            (*media)["remote"] = *remote;
    }
    return opened(std::move(row));
}

// ---- groups ----

const std::initializer_list<const char *> kGroupKept = {"id", "gid", "created_at", "name_at", "control_at"};

Row groupOuter(const Row &row)
{
    Row outer = keptFields(row, kGroupKept);
    outer["name"] = "";
    outer["creator"] = "";
    outer["members"] = json::array();
    outer["admins"] = json::array();
    outer["topics"] = json::array();
    return outer;
}

json groupInner(const Row &row)
{
    // name_at and control_at are both sealed here and kept plain by groupOuter; on opening,
    // mergeOpened prefers the plain copies, which a rewrite of an unopened row may have changed.
    return hiddenFields(row, {"id", "gid", "created_at"});
}

// ---- invitations ----

const std::initializer_list<const char *> kInviteKept = {"gid", "createdAt", "revoked"};

Row inviteOuter(const Row &row)
{
    Row outer = keptFields(row, kInviteKept);
    // The row's key becomes the shortened secret, while the full secret goes into the blob, since
    // inviteInner leaves out only gid, createdAt and revoked.
    outer["secret"] = shortSecret(text(row, "secret"));
    outer["name"] = "";
    outer["createdBy"] = "";
    return outer;
}

json inviteInner(const Row &row)
{
    return hiddenFields(row, kInviteKept);
}

// The hidden fields come back, the key included. A field the sealed row also keeps in plain
// keeps its plain value: a rewrite that could not open the row changed only that one.
Row mergeOpened(Row row, const json &inner, std::initializer_list<const char *> plain)
{
    if (inner.is_object())
        for (const auto &[field, value] : inner.items())
            if (!isOneOf(field, plain) || !row.contains(field))
                row[field] = value;
    return opened(std::move(row));
}

bool canOpen(const Row &row, const Sealing &sealing)
{
    // The box is opened only when all three hold: the row is marked sealed, its blob and iv are
    // binary, and a key is present.
    return isSealedRow(row) && hasBox(row) && sealing.hasDataKey();
}

json openBox(const Row &row, const Sealing &sealing)
{
    return sealing.openJson(bytesOf(row["blob"]), bytesOf(row["iv"]));
}

} // namespace

bool isSealedRow(const Row &row)
{
    const auto it = row.find("sealed");
    if (it == row.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    // true and any number equal to 1 count as sealed, 1.0 included; false, 0, 2 and strings do
    // not.
    return it->is_number() && it->get<double>() == 1;
}

std::string shortSecret(const std::string &secret)
{
    // substr clamps at the end, so a secret shorter than 8 characters is kept whole: "abc" becomes
    // "abc…".
    return secret.substr(0, 8) + "\u2026";
}

Row sealMessageRow(const Row &row, const Sealing &sealing)
{
    // An already sealed row is returned as it is, so sealing twice never wraps a box inside
    // another.
    if (!sealing.hasDataKey() || isSealedRow(row))
        return row;
    return withBox(messageOuter(row), sealing.sealJson(messageInner(row)));
}

Row openMessageRow(const Row &row, const Sealing &sealing)
{
    if (!canOpen(row, sealing))
        return row;
    try {
        return messageOpened(row, openBox(row, sealing));
    } catch (const std::exception &) {
        // The copy keeps blob and iv, so a later session holding the right key can still open it;
        // only text is replaced and sealed forced to 1.
        Row unopened = row;
        unopened["text"] = kUnopenedText;
        unopened["sealed"] = 1;
        return unopened;
    }
}

Row sealGroupRow(const Row &row, const Sealing &sealing)
{
    if (!sealing.hasDataKey() || isSealedRow(row))
        return row;
    return withBox(groupOuter(row), sealing.sealJson(groupInner(row)));
}

Row openGroupRow(const Row &row, const Sealing &sealing)
{
    if (!canOpen(row, sealing))
        return row;
    try {
        return mergeOpened(row, openBox(row, sealing), kGroupKept);
    } catch (const std::exception &) {
        // Unlike a message, a group that cannot be opened comes back exactly as stored, with its
        // blanked name and empty rosters.
        return row;
    }
}

Row sealInviteRow(const Row &row, const Sealing &sealing)
{
    if (!sealing.hasDataKey() || isSealedRow(row))
        return row;
    return withBox(inviteOuter(row), sealing.sealJson(inviteInner(row)));
}

Row openInviteRow(const Row &row, const Sealing &sealing)
{
    if (!canOpen(row, sealing))
        return row;
    try {
        return mergeOpened(row, openBox(row, sealing), kInviteKept);
    } catch (const std::exception &) {
        return row;
    }
}

const RowSealer &messageSealer()
{
    // A function-local static is built once on first use, thread-safely since C++11, and the
    // reference stays valid for the rest of the program.
    static const RowSealer sealer{"direct_messages", sealMessageRow, openMessageRow, messageOuter};
    return sealer;
}

const RowSealer &groupSealer()
{
    static const RowSealer sealer{"groups", sealGroupRow, openGroupRow, groupOuter};
    return sealer;
}

const RowSealer &inviteSealer()
{
    static const RowSealer sealer{"invites", sealInviteRow, openInviteRow, inviteOuter};
    return sealer;
}

} // namespace vestrel::store
