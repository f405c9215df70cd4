// One row of an open conversation: a day separator, a call or effect line, or a bubble with its
// reactions, its ⏳ badge, the status under the user's last message, and, once picked, the quick
// reactions and the delete actions.
import { memo } from "preact/compat";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { LinkedText, splitLinks } from "../../kit/links";
import { BotBadge, PersonAvatar } from "../../kit/person";
import type { ChatMessage, DiscreetFind } from "../../operations";
import { now } from "../../stores/chat";
import { EffectGlyph } from "../overlays/effects/glyph";
import { discreetSeconds } from "./discreet";
import { callText } from "./effects";
import { clockTime, dayLabel, effectText } from "./format";
import { QUICK_REACTIONS, statusKey, vanishSeconds } from "./logic";

export function DaySeparator({ at }: { at: number }) {
  return (
    <div class="day-sep" role="separator">
      <span>{dayLabel(at)}</span>
    </div>
  );
}

function Countdown({ message }: { message: ChatMessage }) {
  const seconds = vanishSeconds(message, now.value);
  if (seconds === null) return null;
  return <span class="vanish-badge">{t("chat.vanish.badge", { s: seconds })}</span>;
}

// "🕵️ hidden message · vanishes…", then " · 42s" while it counts down.
function DiscreetTag({ message, find }: { message: ChatMessage; find: DiscreetFind }) {
  const seconds = discreetSeconds(message, find, now.value);
  return (
    <span class="discreet-tag">
      {`🕵️ ${t("discret.vanish")}`}
      {seconds !== null && <span class="discreet-count">{` · ${seconds}s`}</span>}
    </span>
  );
}

function Reactions({ reacts, self }: { reacts: Record<string, string>; self: string | null }) {
  const counts = new Map<string, { n: number; mine: boolean }>();
  for (const [who, emoji] of Object.entries(reacts)) {
    if (!emoji) continue;
    const entry = counts.get(emoji) ?? { n: 0, mine: false };
    entry.n++;
    if (who === self) entry.mine = true;
    counts.set(emoji, entry);
  }
  if (counts.size === 0) return null;
  return (
    <ul class="reacts" aria-label={t("chat.reactions")}>
      {[...counts].map(([emoji, { n, mine }]) => (
        <li class={`react ${mine ? "is-mine" : ""}`} data-mine={mine ? "1" : "0"}>
          <span class="emoji">{emoji}</span>
          {n > 1 && <span class="react-n">{n}</span>}
          {mine && <span class="sr-only"> ({t("chat.yours")})</span>}
        </li>
      ))}
    </ul>
  );
}

export interface MessageActions {
  pick: (id: string | null) => void;
  react: (message: ChatMessage, emoji: string) => void;
  hide: (message: ChatMessage) => void;
  remove: (message: ChatMessage) => void;
}

function ActionBar({ message, self, actions }: { message: ChatMessage; self: string | null; actions: MessageActions }) {
  const mine = self ? message.reacts?.[self] : undefined;
  return (
    <div class="msg-actions" role="group" aria-label={t("chat.actions")} data-no-swipe="1">
      <div class="quick-reacts">
        {QUICK_REACTIONS.map((emoji) => (
          <button
            type="button"
            class={`quick-react ${mine === emoji ? "is-mine" : ""}`}
            aria-pressed={mine === emoji ? "true" : "false"}
            aria-label={`${t("chat.react")} ${emoji}`}
            onClick={() => actions.react(message, emoji)}
          >
            <span class="emoji" aria-hidden="true">
              {emoji}
            </span>
          </button>
        ))}
      </div>
      <div class="msg-deletes">
        <button type="button" class="msg-action" data-action="hide" onClick={() => actions.hide(message)}>
          <Icon name="trash" size={16} />
          {t("chat.delete.me")}
        </button>
        {message.mine && (
          <button type="button" class="msg-action is-danger" data-action="remove" onClick={() => actions.remove(message)}>
            <Icon name="trash" size={16} />
            {t("chat.delete.all")}
          </button>
        )}
      </div>
    </div>
  );
}

export interface MessageRowProps {
  message: ChatMessage;
  name: string;
  self: string | null;
  picked: boolean;
  showStatus: boolean;
  dissolving: boolean;
  actions: MessageActions;
  // In a group: the author of someone else's message, shown above the bubble with their picture.
  sender?: { pubkey: string; name: string } | null;
  // In a group's "all topics" view: the topic of a text, shown with it.
  topicTag?: string | null;
  // The secret discreet mode found, shown in place of this line's cover text.
  find?: DiscreetFind;
}

export const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { message, picked, actions, find } = props;
  const vanishing = props.dissolving || !!message.vanishing;
  const time = clockTime(message.created_at);
  if (message.type === "call" || message.type === "effect") {
    const isCall = message.type === "call";
    return (
      <div class={`line-row ${vanishing ? "is-vanishing" : ""}`} data-msg={message.id} data-type={message.type}>
        <span class="line">
          {isCall ? (
            <Icon name="calls" size={16} />
          ) : (
            <EffectGlyph fx={message.fx} size={22} />
          )}
          <span class="line-text">{isCall ? callText(message) : effectText(message, props.name)}</span>
          <span class="line-time">{time}</span>
        </span>
      </div>
    );
  }
  const statusText = props.showStatus ? statusKey(message.status) : null;
  const reacts = message.reacts ?? {};
  const mine = find ? find.mine : message.mine;
  const withLinks = !find && message.type !== "media" && splitLinks(message.text ?? "").some((part) => "href" in part);
  return (
    <div
      class={`msg ${mine ? "is-mine" : "is-theirs"} ${find ? "is-discreet" : ""} ${picked ? "is-picked" : ""} ${vanishing ? "is-vanishing" : ""}`}
      data-msg={message.id}
      data-status={message.status ?? undefined}
      data-from={props.sender ? message.from : undefined}
      data-discreet={find ? "1" : undefined}
    >
      {(props.sender || props.topicTag) && (
        <span class="msg-sender">
          {props.sender && !message.mine && (
            <>
              <PersonAvatar pubkey={props.sender.pubkey} size={22} />
              <bdi class="msg-sender-name">{props.sender.name}</bdi>
              <BotBadge pubkey={props.sender.pubkey} />
            </>
          )}
          {props.topicTag && <bdi class="msg-topic">#{props.topicTag}</bdi>}
        </span>
      )}
      <div
        class="bubble"
        // A bubble holding links is no button itself (a button may not hold links); it still
        // picks on a tap and on Enter.
        role={withLinks ? "group" : "button"}
        tabIndex={0}
        aria-expanded={picked ? "true" : "false"}
        onClick={(event) => {
          event.stopPropagation();
          actions.pick(picked ? null : message.id);
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          actions.pick(message.id);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " " || event.key === "ContextMenu") {
            event.preventDefault();
            actions.pick(picked ? null : message.id);
          }
        }}
      >
        <span class="bubble-text" dir="auto">
          {find ? find.secret : message.type === "media" ? message.text || "📎" : <LinkedText text={message.text ?? ""} />}
        </span>
        {find && <DiscreetTag message={message} find={find} />}
        <span class="bubble-meta">
          {message.ttl && !find ? <Countdown message={message} /> : null}
          <span class="bubble-time">{time}</span>
        </span>
      </div>
      <Reactions reacts={reacts} self={props.self} />
      {statusText && (
        <p class={`msg-status status-${message.status}`} id={`status-${message.id}`}>
          {t(statusText)}
        </p>
      )}
      {picked && <ActionBar message={message} self={props.self} actions={actions} />}
    </div>
  );
});
