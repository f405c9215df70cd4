#pragma once
#include "client/store/table.h"

#include <string>

namespace vestrel::store {

class Sealing;

// The sealed forms of the rows of `direct_messages`, `groups` and `invites`. A sealed row keeps
// in plain only what its table's indexes and the lists need; the rest travels in `blob` (the
// sealed JSON of the hidden fields) with its `iv`, and the row says `sealed` = 1.
//
//   direct_messages: `text`, `to` and the attachment's file bytes and remote descriptor (with
//                    its key) are sealed; `text` and `to` read as "", the media keeps its
//                    mime, name, progress, cache key and tap flag.
//   groups:          everything but `id`, `gid`, `created_at`, `name_at` and `control_at` is
//                    sealed; `name` and `creator` read as "", the rosters and topics as [].
//   invites:         everything but `gid`, `createdAt` and `revoked` is sealed; `name` and
//                    `createdBy` read as "", and the row is keyed by the shortened secret.
//
// Sealers return the row unchanged without a data key or when it is already sealed. Openers
// return it unchanged when it is not sealed, lacks `blob` or `iv`, or meets no data key; when
// the key does not open it, a message reads as "🔒" (still sealed, its ciphertext kept) and a
// group or an invitation stays as it is.

inline constexpr const char *kUnopenedText = "🔒";

bool isSealedRow(const Row &row);

Row sealMessageRow(const Row &row, const Sealing &sealing);
Row openMessageRow(const Row &row, const Sealing &sealing);
Row sealGroupRow(const Row &row, const Sealing &sealing);
Row openGroupRow(const Row &row, const Sealing &sealing);
Row sealInviteRow(const Row &row, const Sealing &sealing);
Row openInviteRow(const Row &row, const Sealing &sealing);

// The key of a sealed invitation: the secret's first 8 characters and "…".
std::string shortSecret(const std::string &secret);

// The three sealed tables, for code that treats them alike.
struct RowSealer {
    const char *table;
    Row (*seal)(const Row &, const Sealing &);
    Row (*open)(const Row &, const Sealing &);
    // The plain part of a row as its sealed form keeps it (blanked fields, sealed key), without
    // `sealed`, `blob` and `iv`.
    Row (*outer)(const Row &);
};
const RowSealer &messageSealer();
const RowSealer &groupSealer();
const RowSealer &inviteSealer();

} // namespace vestrel::store
