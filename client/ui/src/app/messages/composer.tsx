// The message field: Enter sends the trimmed text, Shift+Enter starts a new line; every change
// that leaves text tells the peer that the user is typing.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { EffectPicker } from "./effect_tray";

export function Composer({ onSend, onTyping, onEffect }: { onSend: (text: string) => void; onTyping: () => void; onEffect?: (name: string) => void }) {
  const [text, setText] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  // A conversation opens ready to type, except on touch screens, where the keyboard would cover it.
  useEffect(() => {
    if (!window.matchMedia?.("(pointer: coarse)").matches) field.current?.focus({ preventScroll: true });
  }, []);
  const send = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    onSend(trimmed);
    setText("");
    if (field.current) {
      field.current.value = "";
      field.current.style.height = "";
    }
  };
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
      <textarea
        ref={field}
        class="composer-field"
        id="composer-field"
        rows={1}
        value={text}
        placeholder={t("chat.input")}
        aria-label={t("chat.input")}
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
      <button type="submit" class="composer-send" id="composer-send" aria-label={t("chat.send")} title={t("chat.send")} disabled={!text.trim()}>
        <Icon name="send" size={20} class="flip-rtl" />
      </button>
    </form>
  );
}
