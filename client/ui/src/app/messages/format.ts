// Dates and previews as the conversation views write them, in the page's language.
import { language, t } from "../../i18n";
import type { ChatMessage } from "../../operations";
import { callText, EFFECT_EMOJI, effectLabelKey } from "./effects";
import { dayOf } from "./logic";

const formats = new Map<string, Intl.DateTimeFormat>();

function format(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const id = `${language()}:${JSON.stringify(options)}`;
  let found = formats.get(id);
  if (!found) {
    found = new Intl.DateTimeFormat(language(), options);
    formats.set(id, found);
  }
  return found;
}

export function clockTime(seconds: number): string {
  return format({ hour: "2-digit", minute: "2-digit" }).format(new Date(seconds * 1000));
}

// "today", "yesterday", else the weekday and date (with the year when it is not this one).
export function dayLabel(seconds: number, nowMs = Date.now()): string {
  const day = dayOf(seconds);
  const today = dayOf(nowMs / 1000);
  const yesterday = dayOf(nowMs / 1000 - 86400);
  const capital = (text: string) => text.charAt(0).toLocaleUpperCase(language()) + text.slice(1);
  if (day === today || day === yesterday) {
    return capital(new Intl.RelativeTimeFormat(language(), { numeric: "auto" }).format(day === today ? 0 : -1, "day"));
  }
  const sameYear = day.slice(0, 4) === today.slice(0, 4);
  const options: Intl.DateTimeFormatOptions = { weekday: "long", day: "numeric", month: "long" };
  return capital(format(sameYear ? options : { ...options, year: "numeric" }).format(new Date(seconds * 1000)));
}

// The time shown on a list row: the clock today, the short date before.
export function rowTime(seconds: number, nowMs = Date.now()): string {
  if (dayOf(seconds) === dayOf(nowMs / 1000)) return clockTime(seconds);
  return format({ day: "numeric", month: "short" }).format(new Date(seconds * 1000));
}

export function effectText(message: ChatMessage, name: string): string {
  const labelKey = effectLabelKey(message.fx);
  const label = labelKey ? t(labelKey) : (message.text ?? "");
  return message.mine ? t("chat.effect.you", { label }) : t("chat.effect.them", { name, label });
}

// The last message as a list row shows it.
export function previewOf(message: ChatMessage, name: string): string {
  switch (message.type) {
    case "effect": {
      const labelKey = effectLabelKey(message.fx);
      return labelKey ? `${EFFECT_EMOJI[message.fx!]} ${t(labelKey)}` : effectText(message, name);
    }
    case "call":
      return `📞 ${callText(message)}`;
    case "media":
      return message.text || "📎";
    default:
      return message.text ?? "";
  }
}
