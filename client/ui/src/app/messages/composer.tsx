// The message field: Enter sends the trimmed text, Shift+Enter starts a new line; every change
// that leaves text tells the peer that the user is typing. In a one-to-one conversation the 🕵️
// toggle switches discreet mode: the field then takes a secret of at most 280 characters, with
// its counter.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { DISCREET_MAX, discreetLength } from "./discreet";
import { EffectPicker } from "./effect_tray";

export interface DiscreetSwitch {
  on: boolean;
  toggle: () => void;
}

export function Composer({
  onSend,
  onTyping,
  onEffect,
  discreet,
}: {
  onSend: (text: string) => void;
  onTyping: () => void;
  onEffect?: (name: string) => void;
  discreet?: DiscreetSwitch;
}) {
  const [text, setText] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  const secret = !!discreet?.on;
  const length = discreetLength(text);
  const tooLong = secret && length > DISCREET_MAX;
  // A conversation opens ready to type, except on touch screens, where the keyboard would cover it.
  useEffect(() => {
    if (!window.matchMedia?.("(pointer: coarse)").matches) field.current?.focus({ preventScroll: true });
  }, []);
  const send = () => {
    const trimmed = text.trim();
    if (!trimmed || tooLong) return;
    onSend(trimmed);
    setText("");
    if (field.current) {
      field.current.value = "";
      field.current.style.height = "";
    }
  };
  const placeholder = secret ? t("discret.placeholder") : t("chat.input");
  return (
    <form
      class="composer"
      id="composer"
      onSubmit={(event) => {
        event.preventDefault();
        send();
      }}
    >
      {onEffect && <EffectPicker onPick={onEffect} />}
      {discreet && (
        <button
          type="button"
          class="composer-discreet"
          id="composer-discreet"
          aria-pressed={secret ? "true" : "false"}
          aria-label={t("discret.toggle")}
          title={t("discret.toggle")}
          onClick={() => {
            discreet.toggle();
            field.current?.focus({ preventScroll: true });
          }}
        >
          <span class="emoji" aria-hidden="true">
            🕵️
          </span>
        </button>
      )}
      <textarea
        ref={field}
        class="composer-field"
        id="composer-field"
        rows={1}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        aria-describedby={secret ? "composer-count discreet-bar" : undefined}
        maxLength={secret ? DISCREET_MAX : undefined}
        dir="auto"
        onInput={(event) => {
          const element = event.currentTarget as HTMLTextAreaElement;
          setText(element.value);
          element.style.height = "";
          element.style.height = `${Math.min(element.scrollHeight, 160)}px`;
          if (element.value.trim()) onTyping();
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.shiftKey && !event.isComposing) {
            event.preventDefault();
            send();
          }
        }}
      />
      {secret && (
        <span class={`composer-count ${tooLong ? "is-over" : ""}`} id="composer-count">
          {`${length}/${DISCREET_MAX}`}
        </span>
      )}
      <button type="submit" class="composer-send" id="composer-send" aria-label={t("chat.send")} title={t("chat.send")} disabled={!text.trim() || tooLong}>
        <Icon name="send" size={20} class="flip-rtl" />
      </button>
    </form>
  );
}
