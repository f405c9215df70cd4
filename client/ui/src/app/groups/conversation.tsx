// An open group: its header (mark, name, member count, the members button), the topic bar, the
// history with each author's name and picture on their bubbles, the typing line and the composer,
// which sends under the chosen topic. The bubbles, list and composer are the direct
// conversation's.
import type { JSX } from "preact";
import { useCallback, useEffect, useMemo, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { usePickedBubble } from "../messages/picked_bubble";
import type { ChatMessage, GroupRecord } from "../../operations";
import { appState } from "../../stores/app";
import { chatState, dissolving, useChat } from "../../stores/chat";
import { groups } from "../../stores/groups";
import { DaySeparator, MessageRow, type MessageActions } from "../messages/bubble";
import { Composer } from "../messages/composer";
import { History, TypingLine, useVisible } from "../messages/conversation";
import { statusIndex, threadRows, unreadCount, type ThreadRow } from "../messages/logic";
import { personName } from "../messages/names";
import { toastError } from "./feedback";
import { groupTitle, inTopic, roster } from "./logic";
import { GroupMark } from "./mark";
import { TopicBar } from "./topic_bar";

const EMPTY: readonly ChatMessage[] = [];

function estimate(row: ThreadRow): number {
  if (row.kind === "day") return 44;
  const message = row.message;
  if (message.type === "call" || message.type === "effect") return 40;
  const length = message.text?.length ?? 0;
  return 76 + Math.floor(length / 48) * 20 + (message.reacts && Object.keys(message.reacts).length ? 26 : 0);
}

export function GroupConversation(props: { groupKey: string; group: GroupRecord; onClose: () => void; onInfo: () => void }): JSX.Element {
  const { groupKey, group, onClose } = props;
  const state = chatState();
  const self = appState().pubkey;
  const all = state.threads[groupKey] ?? EMPTY;
  const [picked, setPicked] = usePickedBubble(all);
  const [topic, setTopic] = useState<string | null>(null);
  const thread = useMemo(() => inTopic(all, topic), [all, topic]);
  const title = groupTitle(group, t("group.untitled"));
  const count = roster(group, self).length;
  const typing = state.typing[groupKey];
  const unread = unreadCount(all);
  const visible = useVisible();
  const [sent, setSent] = useState(0);
  const gone = dissolving.value;

  // A topic that is no longer there lets the bar go back to "Tous".
  useEffect(() => {
    if (topic && !group.topics.includes(topic)) setTopic(null);
  }, [group.topics, topic]);

  useEffect(() => {
    if (visible && unread > 0) void useChat.markViewed(groupKey);
  }, [groupKey, visible, all.length, typing, unread > 0]);


  const actions: MessageActions = useMemo(
    () => ({
      pick: setPicked,
      react: (message, emoji) => {
        setPicked(null);
        useChat.react(groupKey, message.id, emoji).catch((error) => toastError(error));
      },
      hide: (message) => {
        setPicked(null);
        useChat.hideMessage(groupKey, message.id).catch((error) => toastError(error));
      },
      remove: (message) => {
        setPicked(null);
        useChat.remove(groupKey, message.id).catch((error) => toastError(error));
      },
    }),
    [groupKey],
  );

  const rows = useMemo(() => threadRows(thread), [thread]);
  const statusAt = useMemo(() => statusIndex(thread), [thread]);
  const render = useCallback(
    (row: ThreadRow) => {
      if (row.kind === "day") return <DaySeparator at={row.at} />;
      const message = row.message;
      const author = personName(message.from);
      return (
        <MessageRow
          message={message}
          name={author}
          self={self}
          picked={picked === message.id}
          showStatus={row.index === statusAt}
          dissolving={gone.has(message.id)}
          actions={actions}
          sender={message.mine || message.type !== "text" ? null : { pubkey: message.from, name: author }}
          topicTag={topic === null && message.type === "text" ? (message.topic ?? null) : null}
        />
      );
    },
    [self, picked, statusAt, gone, actions, topic],
  );

  const send = (text: string) => {
    setSent((n) => n + 1);
    useChat.sendText(groupKey, text, topic).catch((error) => toastError(error));
  };

  return (
    <section class="conversation group-conversation" id="conversation" data-key={groupKey} aria-labelledby="conv-title">
      <header class="conv-head">
        <button type="button" class="icon-btn conv-back" id="conv-back" aria-label={t("chat.back")} title={t("chat.back")} onClick={onClose}>
          <Icon name="back" size={20} class="flip-rtl" />
        </button>
        <GroupMark seed={groupKey} size={40} />
        <div class="conv-id">
          <h2 id="conv-title" class="conv-title">
            <bdi>{title}</bdi>
          </h2>
          <p class="conv-e2e" id="group-count">
            <Icon name="lock" size={14} />
            {t("group.memberCount", { n: count })}
          </p>
        </div>
        <button
          type="button"
          class="icon-btn"
          id="group-info"
          aria-label={t("group.info.title")}
          title={t("group.info.title")}
          aria-haspopup="dialog"
          onClick={props.onInfo}
        >
          <Icon name="groups" size={20} />
        </button>
      </header>
      <TopicBar
        topics={group.topics}
        current={topic}
        onChoose={setTopic}
        onCreate={(name) =>
          groups
            .createTopic(groupKey, name)
            .then(() => setTopic(name))
            .catch((error) => toastError(error))
        }
      />
      <div class="conv-body">
        <History
          rows={thread.length === 0 ? null : rows}
          estimate={estimate}
          render={render}
          name={title}
          endToken={`${sent}:${topic ?? ""}`}
          hello={
            <>
              <GroupMark seed={groupKey} size={72} />
              <h3>
                <bdi>{topic ? `#${topic}` : title}</bdi>
              </h3>
              <p>{t("group.hello.body")}</p>
            </>
          }
        />
        <TypingLine since={typing} />
      </div>
      <Composer onSend={send} onTyping={() => void useChat.typingPulse(groupKey)} />
    </section>
  );
}
