// The groups list: "Nouveau groupe" and "Rejoindre", the search, the invitations waiting for an
// answer, the join requests on their way, then the groups, newest first.
import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Icon } from "../../kit/icons";
import { Badge } from "../../kit/parts";
import type { ChatMessage, PendingInvitation } from "../../operations";
import { appState } from "../../stores/app";
import { chatState, now, useClock } from "../../stores/chat";
import { forgetJoinRequest, groups, groupsState, joinRequests } from "../../stores/groups";
import { previewOf, rowTime } from "../messages/format";
import { personName } from "../messages/names";
import { toastError } from "./feedback";
import { groupList, groupTitle, pendingList, roster, type GroupRow } from "./logic";
import { GroupMark } from "./mark";

// The last message of a group as its row shows it: "Toi : …" or "Ana : …".
export function groupPreview(message: ChatMessage): string {
  const author = message.mine ? t("group.you") : personName(message.from);
  return t("group.preview", { name: author, text: previewOf(message, personName(message.from)) });
}

function Row({ row, current, onOpen }: { row: GroupRow; current: boolean; onOpen: (key: string) => void }) {
  const self = appState().pubkey;
  const title = groupTitle(row.group, t("group.untitled"));
  return (
    <li>
      <button
        type="button"
        class={`conv-row group-row ${current ? "is-current" : ""} ${row.unread > 0 ? "has-unread" : ""}`}
        aria-current={current ? "true" : undefined}
        data-key={row.key}
        onClick={() => onOpen(row.key)}
      >
        <GroupMark seed={row.key} size={44} />
        <span class="conv-text">
          <span class="conv-top">
            <bdi class="conv-name">{title}</bdi>
            {row.last && <span class="conv-time">{rowTime(row.last.created_at, now.value)}</span>}
          </span>
          <span class="conv-bottom">
            {row.typing ? (
              <span class="conv-typing">{t("chat.typing")}</span>
            ) : (
              <span class="conv-preview" dir="auto">
                {row.last ? groupPreview(row.last) : t("group.empty.row", { n: roster(row.group, self).length })}
              </span>
            )}
            <Badge count={row.unread} label={t("chat.unread", { n: row.unread })} />
          </span>
        </span>
      </button>
    </li>
  );
}

function PendingCard({ invitation, onOpen }: { invitation: PendingInvitation; onOpen: (key: string) => void }) {
  const [busy, setBusy] = useState<"accept" | "decline" | null>(null);
  const titleId = `pending-${invitation.gid}`;
  const answer = async (accept: boolean) => {
    setBusy(accept ? "accept" : "decline");
    try {
      if (accept) {
        if (await groups.acceptPending(invitation.gid)) onOpen(`g:${invitation.gid}`);
      } else {
        await groups.declinePending(invitation.gid);
      }
    } catch (error) {
      toastError(error);
    } finally {
      setBusy(null);
    }
  };
  return (
    <li class="pending-card" data-gid={invitation.gid} aria-labelledby={titleId}>
      <div class="pending-head">
        <GroupMark seed={`g:${invitation.gid}`} size={40} />
        <div class="pending-text">
          <p class="pending-kicker">{t("group.pending.title")}</p>
          <h3 class="pending-name" id={titleId}>
            <bdi>{invitation.name && invitation.name !== "?" ? invitation.name : t("group.untitled")}</bdi>
          </h3>
          <p class="pending-from">{t("group.pending.from", { name: personName(invitation.sender) })}</p>
        </div>
      </div>
      <p class="pending-hint">{t("group.pending.hint")}</p>
      <div class="pending-actions">
        <Button kind="secondary" class="btn-small" busy={busy === "decline"} disabled={busy !== null} onClick={() => void answer(false)}>
          {t("group.pending.decline")}
        </Button>
        <Button class="btn-small" busy={busy === "accept"} disabled={busy !== null} onClick={() => void answer(true)}>
          {t("group.pending.accept")}
        </Button>
      </div>
    </li>
  );
}

export function GroupList(props: { open: string | null; onOpen: (key: string) => void; onNew: () => void; onJoin: () => void }): JSX.Element {
  const [search, setSearch] = useState("");
  useEffect(() => useClock(), []);
  const state = groupsState();
  const chat = chatState();
  const rows = groupList(state.groups, chat, { search, nowMs: now.value, previewOf: groupPreview });
  const pending = pendingList(state.pending);
  // A join request is answered once its group (or an invitation to it) is here.
  const known = new Set([...Object.values(state.groups).map((group) => group.gid), ...Object.keys(state.pending)]);
  const waiting = joinRequests.value.filter((request) => !known.has(request.gid));
  useEffect(() => {
    joinRequests.value.filter((request) => known.has(request.gid)).forEach((request) => forgetJoinRequest(request.gid));
  }, [state]);
  const nothing = rows.length === 0 && pending.length === 0 && waiting.length === 0 && !search;
  return (
    <section class="conv-pane group-pane" aria-label={t("tab.groups.title")}>
      {!nothing && (
        <div class="group-tools">
          <Button kind="primary" icon="pen" class="btn-small" id="group-new" onClick={props.onNew}>
            {t("group.new")}
          </Button>
          <Button kind="secondary" icon="key" class="btn-small" id="group-join" onClick={props.onJoin}>
            {t("group.join.short")}
          </Button>
        </div>
      )}
      {!nothing && (
        <div class="conv-search">
          <Icon name="search" size={18} class="conv-search-icon" />
          <input
            class="input"
            type="search"
            id="group-search"
            value={search}
            placeholder={t("group.list.search")}
            aria-label={t("group.list.search")}
            autoComplete="off"
            spellcheck={false}
            onInput={(event) => setSearch((event.currentTarget as HTMLInputElement).value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && rows.length > 0) props.onOpen(rows[0].key);
            }}
          />
        </div>
      )}
      {nothing ? (
        <section class="empty" id="groups-empty">
          <span class="empty-icon">
            <Icon name="groups" size={34} />
          </span>
          <h2>{t("tab.groups.empty.title")}</h2>
          <p>{t("tab.groups.empty.body")}</p>
          <div class="empty-actions">
            <Button kind="primary" icon="pen" id="group-new" onClick={props.onNew}>
              {t("group.new")}
            </Button>
            <Button kind="secondary" icon="key" id="group-join" onClick={props.onJoin}>
              {t("group.join.title")}
            </Button>
          </div>
        </section>
      ) : (
        <div class="group-scroll">
          {pending.length > 0 && (
            <ul class="pending-list" id="pending-list" aria-label={t("group.pending.list")}>
              {pending.map((invitation) => (
                <PendingCard key={invitation.gid} invitation={invitation} onOpen={props.onOpen} />
              ))}
            </ul>
          )}
          {waiting.length > 0 && (
            <ul class="join-waiting" id="join-waiting" aria-label={t("group.join.sent")}>
              {waiting.map((request) => (
                <li key={request.gid} class="join-request" data-gid={request.gid} role="status">
                  <Icon name="send" size={16} class="flip-rtl" />
                  <span>{t("group.join.waiting", { name: request.name || "?" })}</span>
                </li>
              ))}
            </ul>
          )}
          <ul class="conv-list" id="group-list">
            {rows.map((row) => (
              <Row key={row.key} row={row} current={row.key === props.open} onOpen={props.onOpen} />
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
