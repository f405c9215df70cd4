// An open direct conversation: its header (name, the encryption line, vanish setting, menu),
// the windowed history grouped by day, the typing indicator and the composer.
import type { ComponentChildren, JSX } from "preact";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Icon, type IconName } from "../../kit/icons";
import { BotBadge, PersonAvatar } from "../../kit/person";
import { WindowList } from "../../kit/window_list";
import { usePickedBubble } from "./picked_bubble";
import type { ChatMessage } from "../../operations";
import { appState } from "../../stores/app";
import { chatState, dissolving, now, useChat, useClock } from "../../stores/chat";
import { hideFailureKey } from "../../stores/discreet";
import { showToast } from "../../stores/ui";
import { Composer } from "./composer";
import { discreetOn, discreetView, shownThread, toggleDiscreet } from "./discreet";
import { DaySeparator, MessageRow, type MessageActions } from "./bubble";
import { ConversationMenu } from "./menu";
import { isTyping, nextVanish, statusIndex, threadRows, unreadCount, vanishLabelKey, type ThreadRow } from "./logic";
import { personName } from "./names";
import { errorText } from "../../error_text";

const EMPTY: readonly ChatMessage[] = [];

function estimate(row: ThreadRow): number {
  if (row.kind === "day") return 44;
  const message = row.message;
  if (message.type === "call" || message.type === "effect") return 40;
  const length = message.text?.length ?? 0;
  return 52 + Math.floor(length / 48) * 20 + (message.reacts && Object.keys(message.reacts).length ? 26 : 0);
}


// Whether the page is on screen: the conversation is marked viewed only then. The desktop host
// also tells when its window is out of sight, which the page cannot always see.
export function useVisible(): boolean {
  const [visible, setVisible] = useState(document.visibilityState !== "hidden");
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return visible && !appState().hidden;
}

// "écrit…" while the peer's last typing signal is fresh; it alone follows the clock.
// The windowed history of an open conversation or group, or its hello card while it is empty.
export function History(props: {
  rows: readonly ThreadRow[] | null;
  estimate: (row: ThreadRow) => number;
  render: (row: ThreadRow) => JSX.Element;
  name: string;
  endToken: unknown;
  hello: ComponentChildren;
}) {
  if (!props.rows)
    return (
      <div class="hello" id="chat-hello">
        {props.hello}
      </div>
    );
  return (
    <WindowList
      items={props.rows}
      keyOf={(row) => row.key}
      estimate={props.estimate}
      render={props.render}
      class="thread"
      id="thread"
      role="log"
      label={t("chat.history", { name: props.name })}
      endToken={props.endToken}
    />
  );
}

// The empty side of a tab with conversations: what to do while none is open.
export function NoneOpen({ icon, text }: { icon: IconName; text: string }) {
  return (
    <div class="chat-none" aria-hidden="true">
      <span class="empty-icon">
        <Icon name={icon} size={34} />
      </span>
      <p>{text}</p>
    </div>
  );
}

export function TypingLine({ since }: { since: number | undefined }) {
  useEffect(() => useClock(), []);
  const on = since !== undefined && isTyping({ p: since }, "p", now.value);
  return (
    <p class={`typing ${on ? "is-on" : ""}`} id="typing" aria-live="polite">
      {on && (
        <>
          <span class="typing-dots" aria-hidden="true">
            <i />
            <i />
            <i />
          </span>
          {t("chat.typing")}
        </>
      )}
    </p>
  );
}

export function Conversation({ peer, onClose }: { peer: string; onClose: () => void }) {
  const state = chatState();
  const self = appState().pubkey;
  const thread = state.threads[peer] ?? EMPTY;
  const [picked, setPicked] = usePickedBubble(thread);
  const name = personName(peer);
  const vanish = state.vanish[peer] ?? 0;
  const typing = state.typing[peer];
  const unread = unreadCount(thread);
  const visible = useVisible();
  const [sent, setSent] = useState(0);
  const gone = dissolving.value;
  // Discreet mode: finds shown in place of the lines they span; the toggle only where the key
  // shared with the peer is at hand (a one-to-one conversation of an unlocked account).
  const finds = state.discreet?.[peer];
  const view = useMemo(() => discreetView(finds), [finds]);
  const shown = useMemo(() => shownThread(thread, view), [thread, view]);
  const discreetAvailable = appState().phase === "app" && peer !== self;
  const secret = discreetAvailable && discreetOn(peer);

  // Viewed when the window is visible, and again whenever messages or the typing indicator
  // change while something is unread.
  useEffect(() => {
    if (visible && unread > 0) void useChat.markViewed(peer);
  }, [peer, visible, thread.length, typing, unread > 0]);


  const actions: MessageActions = useMemo(
    () => ({
      pick: setPicked,
      react: (message, emoji) => {
        setPicked(null);
        useChat.react(peer, message.id, emoji).catch((error) => showToast(errorText(error), "error"));
      },
      hide: (message) => {
        setPicked(null);
        // The store confirms with its own toast.
        useChat.hideMessage(peer, message.id).catch((error) => showToast(errorText(error), "error"));
      },
      remove: (message) => {
        setPicked(null);
        // The store confirms with its own toast.
        useChat.remove(peer, message.id).catch((error) => showToast(errorText(error), "error"));
      },
    }),
    [peer],
  );

  const rows = useMemo(() => threadRows(shown), [shown]);
  const statusAt = useMemo(() => statusIndex(shown), [shown]);
  const render = useCallback(
    (row: ThreadRow) =>
      row.kind === "day" ? (
        <DaySeparator at={row.at} />
      ) : (
        <MessageRow
          message={row.message}
          name={name}
          self={self}
          picked={picked === row.message.id}
          showStatus={row.index === statusAt}
          dissolving={gone.has(row.message.id)}
          actions={actions}
          find={view.byLast.get(row.message.id)}
        />
      ),
    [name, self, picked, statusAt, gone, actions, view],
  );

  const send = (text: string) => {
    setSent((n) => n + 1);
    if (secret) {
      // A cover that did not leave is a failed discreet send too.
      useChat
        .sendDiscreet(peer, text)
        .then((id) => {
          const line = chatState().threads[peer]?.find((message) => message.id === id);
          if (line?.status === "failed") showToast(t("discret.failed"), "error");
        })
        .catch((error) => showToast(t(hideFailureKey(error) === "discret.tooLong" ? "discret.tooLong" : "discret.failed"), "error"));
      return;
    }
    useChat.sendText(peer, text).catch((error) => showToast(errorText(error), "error"));
  };

  const menu = {
    cycleVanish: () => void useChat.setVanish(peer, nextVanish(vanish)).catch((error) => showToast(errorText(error), "error")),
    tidy: () =>
      void useChat
        .tidyConversation(peer)
        .then((count) => showToast(count > 0 ? t("chat.tidy.done", { n: count }) : t("chat.tidy.none")))
        .catch((error) => showToast(errorText(error), "error")),
    // Clearing lets go of the conversation on screen in the store; it stays open here, empty.
    clear: () =>
      useChat
        .clearConversation(peer)
        .then(() => {
          showToast(t("chat.clear.done"));
          void useChat.setActive(peer);
        })
        .catch((error) => showToast(errorText(error), "error")),
    block: () =>
      useChat
        .block(peer)
        .then(() => {
          showToast(t("chat.block.done", { name }));
          onClose();
        })
        .catch((error) => showToast(errorText(error), "error")),
  };

  const list = useRef<HTMLDivElement>(null);
  return (
    <section class="conversation" id="conversation" data-key={peer} aria-labelledby="conv-title">
      <header class="conv-head">
        <button type="button" class="icon-btn conv-back" id="conv-back" aria-label={t("chat.back")} title={t("chat.back")} onClick={onClose}>
          <Icon name="back" size={20} class="flip-rtl" />
        </button>
        <PersonAvatar pubkey={peer} size={40} />
        <div class="conv-id">
          <h2 id="conv-title" class="conv-title">
            <bdi>{name}</bdi>
            <BotBadge pubkey={peer} />
          </h2>
          <p class="conv-e2e" id="conv-e2e">
            <Icon name="lock" size={14} />
            {t("chat.e2e")}
          </p>
        </div>
        {vanish > 0 && (
          <span class="vanish-chip" id="vanish-chip" title={t(vanishLabelKey(vanish))}>
            <span class="emoji" aria-hidden="true">
              ⏳
            </span>
            <span class="vanish-chip-text">{t(vanishLabelKey(vanish))}</span>
          </span>
        )}
        <ConversationMenu vanish={vanish} name={name} actions={menu} />
      </header>
      <div class="conv-body" ref={list}>
        <History
          rows={thread.length === 0 ? null : rows}
          estimate={estimate}
          render={render}
          name={name}
          endToken={sent}
          hello={
            <>
              <PersonAvatar pubkey={peer} size={72} />
              <h3>{t("chat.hello.title", { name })}</h3>
              <p>{t("chat.hello.body")}</p>
            </>
          }
        />
        <TypingLine since={typing} />
      </div>
      {secret && (
        <p class="discreet-bar" id="discreet-bar">
          {`🕵️ ${t("discret.bar")}`}
        </p>
      )}
      <Composer
        onSend={send}
        onTyping={() => void useChat.typingPulse(peer)}
        onEffect={(name) => void useChat.sendEffect(peer, name).catch((error) => showToast(errorText(error), "error"))}
        discreet={discreetAvailable ? { on: secret, toggle: () => toggleDiscreet(peer) } : undefined}
      />
    </section>
  );
}
