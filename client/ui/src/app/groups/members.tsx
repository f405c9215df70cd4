// "Infos du groupe": the name and member count, everyone in the roster with an "Admin" badge; for
// admins, beside every other member, the admin switch and "Retirer du groupe", "Ajouter un
// membre" and the invitation block; for everyone, "Quitter le groupe" after confirmation. An
// admin who opens it re-sends the roster, so members who missed a change catch up.
import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Dialog, Sheet } from "../../kit/overlay";
import { BotBadge, PersonAvatar } from "../../kit/person";
import type { GroupRecord } from "../../operations";
import { appState } from "../../stores/app";
import { groups } from "../../stores/groups";
import { showToast } from "../../stores/ui";
import { personName } from "../messages/names";
import { toastError } from "./feedback";
import { ADD_MEMBER_CANDIDATES, groupTitle, isAdmin, MAX_OTHER_MEMBERS, roomForOneMore, roster } from "./logic";
import { InviteBlock } from "./invites";
import { GroupMark } from "./mark";
import { PeoplePicker } from "./picker";

export function MembersSheet(props: { groupKey: string; group: GroupRecord; onClose: () => void; onLeft: () => void }): JSX.Element {
  const { groupKey, group } = props;
  const self = appState().pubkey;
  const admin = isAdmin(group, self);
  const people = roster(group, self);
  const others = people.filter((key) => key !== self);
  const title = groupTitle(group, t("group.untitled"));
  const [adding, setAdding] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (admin) void groups.announceRoster(groupKey).catch((error) => toastError(error));
  }, [groupKey]);

  const run = (work: Promise<unknown>) => work.catch((error) => toastError(error));
  const leave = async () => {
    setBusy(true);
    try {
      await groups.leave(groupKey);
      showToast(t("group.left"));
      setLeaving(false);
      props.onLeft();
    } catch (error) {
      toastError(error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Sheet title={t("group.info.title")} onClose={props.onClose}>
      <div class="members" id="members-sheet">
        <div class="members-head">
          <GroupMark seed={groupKey} size={56} />
          <div>
            <p class="members-name">
              <bdi>{title}</bdi>
            </p>
            <p class="members-count">{t("group.memberCount", { n: people.length })}</p>
          </div>
        </div>
        <ul class="member-list" id="member-list" aria-label={t("group.members")}>
          {people.map((pubkey) => {
            const name = personName(pubkey);
            const isSelf = pubkey === self;
            const theirAdmin = group.admins.includes(pubkey);
            return (
              <li key={pubkey} class="member-row" data-key={pubkey}>
                <PersonAvatar pubkey={pubkey} size={36} />
                <span class="member-text">
                  <bdi class="member-name">{isSelf ? t("group.you") : name}</bdi>
                  {!isSelf && <BotBadge pubkey={pubkey} />}
                  {theirAdmin && <span class="admin-badge">{t("group.admin")}</span>}
                </span>
                {admin && !isSelf && (
                  <span class="member-actions">
                    <Button
                      kind="ghost"
                      class="btn-small"
                      label={`${theirAdmin ? t("group.demote") : t("group.promote")} : ${name}`}
                      onClick={() => void run(groups.setAdmin(groupKey, pubkey, !theirAdmin))}
                    >
                      {theirAdmin ? t("group.demote") : t("group.promote")}
                    </Button>
                    <Button kind="ghost" class="btn-small is-danger" label={`${t("group.remove")} : ${name}`} onClick={() => void run(groups.removeMember(groupKey, pubkey))}>
                      {t("group.remove")}
                    </Button>
                  </span>
                )}
              </li>
            );
          })}
        </ul>
        {admin && (
          <section class="member-add" aria-label={t("group.addMember")}>
            {adding && <h3 class="members-heading">{t("group.addMember")}</h3>}
            {!roomForOneMore(others.length) ? (
              <p class="field-hint is-warn">{t("group.cap", { n: MAX_OTHER_MEMBERS })}</p>
            ) : adding ? (
              <PeoplePicker
                id="member-picker"
                exclude={people}
                limit={ADD_MEMBER_CANDIDATES}
                pickLabel={t("group.add")}
                onPick={(pubkey) =>
                  void groups
                    .addMember(groupKey, pubkey)
                    .then(() => setAdding(false))
                    .catch((error) => toastError(error))
                }
              />
            ) : (
              <Button kind="secondary" icon="pen" id="member-add" onClick={() => setAdding(true)}>
                {t("group.addMember")}
              </Button>
            )}
          </section>
        )}
        {admin && <InviteBlock groupKey={groupKey} name={title} />}
        <Button kind="danger" id="group-leave" onClick={() => setLeaving(true)}>
          {t("group.leave")}
        </Button>
      </div>
      {leaving && (
        <Dialog title={t("group.leave")} body={t("group.leave.body")} onClose={() => setLeaving(false)}>
          <Button kind="secondary" id="dialog-cancel" onClick={() => setLeaving(false)}>
            {t("chat.cancel")}
          </Button>
          <Button kind="danger" id="dialog-confirm" busy={busy} onClick={() => void leave()}>
            {t("group.leave")}
          </Button>
        </Dialog>
      )}
    </Sheet>
  );
}
