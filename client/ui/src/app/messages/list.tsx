// The conversation list: search, one row per direct conversation (newest first), and a row to
// start writing to a key pasted in the search.
import { useEffect, useMemo, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { Badge } from "../../kit/parts";
import { BotBadge, PersonAvatar } from "../../kit/person";
import { appState } from "../../stores/app";
import { chatState, now, useClock } from "../../stores/chat";
import { EmptyView } from "../empty_view";
import { keyFromText } from "./keys";
import { conversationList, type ListRow } from "./logic";
import { personName } from "./names";
import { previewOf, rowTime } from "./format";

function Row({ row, current, onOpen }: { row: ListRow; current: boolean; onOpen: (key: string) => void }) {
  const name = personName(row.key);
  const preview = row.last ? previewOf(row.last, name) : t("chat.new");
  return (
    <li>
      <button
        type="button"
        class={`conv-row ${current ? "is-current" : ""} ${row.unread > 0 ? "has-unread" : ""} ${row.fresh ? "is-fresh" : ""}`}
        aria-current={current ? "true" : undefined}
        data-key={row.key}
        onClick={() => onOpen(row.key)}
      >
        <PersonAvatar pubkey={row.key} size={44} />
        <span class="conv-text">
          <span class="conv-top">
            <span class="conv-name">
              <bdi>{name}</bdi>
              <BotBadge pubkey={row.key} />
            </span>
            {row.last && <span class="conv-time">{rowTime(row.last.created_at, now.value)}</span>}
          </span>
          <span class="conv-bottom">
            {row.typing ? (
              <span class="conv-typing">{t("chat.typing")}</span>
            ) : (
              <span class="conv-preview">
                {row.last?.mine && <span class="conv-you">{t("chat.you")} </span>}
                <bdi>{preview}</bdi>
              </span>
            )}
            {row.fresh ? (
              <Icon name="pen" size={16} class="conv-new" />
            ) : (
              <Badge count={row.unread} label={t("chat.unread", { n: row.unread })} />
            )}
          </span>
        </span>
      </button>
    </li>
  );
}

export function ConversationList({ open, onOpen }: { open: string | null; onOpen: (key: string) => void }) {
  const [search, setSearch] = useState("");
  useEffect(() => useClock(), []);
  const state = chatState();
  const self = appState().pubkey;
  const nowMs = now.value;
  const typedKey = useMemo(() => keyFromText(search), [search]);
  const rows = conversationList(state, {
    search,
    self,
    nowMs,
    typedKey,
    nameOf: personName,
    previewOf: (message) => previewOf(message, personName(message.peer)),
  });
  return (
    <section class="conv-pane" aria-label={t("tab.messages.title")}>
      <div class="conv-search">
        <Icon name="search" size={18} class="conv-search-icon" />
        <input
          class="input"
          type="search"
          id="chat-search"
          value={search}
          placeholder={t("chat.search")}
          aria-label={t("chat.search.label")}
          autoComplete="off"
          spellcheck={false}
          onInput={(event) => setSearch((event.currentTarget as HTMLInputElement).value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && rows.length > 0) onOpen(rows[0].key);
          }}
        />
      </div>
      {rows.length === 0 && !search ? (
        <EmptyView id="chat-empty" icon="messages" title="chat.empty.title" body="chat.empty.body" />
      ) : (
        <ul class="conv-list" id="conv-list">
          {rows.map((row) => (
            <Row key={row.key} row={row} current={row.key === open} onOpen={onOpen} />
          ))}
        </ul>
      )}
    </section>
  );
}
