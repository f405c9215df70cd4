import { language, t } from "../../i18n";
import { EFFECTS } from "../overlays/effects/catalogue";

// The effects a conversation line can name, with the emoji drawn on the line.
export const EFFECT_EMOJI: Readonly<Record<string, string>> = Object.fromEntries(EFFECTS.map((effect) => [effect.id, effect.emoji]));

export function effectLabelKey(fx: string | null | undefined): string | null {
  return fx && Object.prototype.hasOwnProperty.call(EFFECT_EMOJI, fx) ? `fx.${fx}` : null;
}

// What a call line can say happened, in its `fx`: an outcome, with the call's length in seconds
// after a colon for a call that took place ("done:720"). Its words are `call.line.<outcome>`.
export const CALL_OUTCOMES = ["busy", "cancelled", "declined", "done", "missed", "missedGhost", "rejected", "stranger", "unreachable"] as const;

export function callOutcome(fx: string | null | undefined): { key: string; seconds: number } | null {
  const match = /^(\w+)(?::(\d{1,7}))?$/.exec(fx ?? "");
  if (!match || !(CALL_OUTCOMES as readonly string[]).includes(match[1])) return null;
  return { key: `call.line.${match[1]}`, seconds: Number(match[2] ?? 0) };
}

// A call's length in the page's language: minutes from one minute on, else seconds.
export function callLength(seconds: number): string {
  const value = seconds >= 60 ? Math.round(seconds / 60) : seconds;
  const unit = seconds >= 60 ? "minute" : "second";
  try {
    return new Intl.NumberFormat(language(), { style: "unit", unit, unitDisplay: "short" }).format(value);
  } catch {
    return `${value}`;
  }
}

// A call line's words in the page's language when it says what happened; else its stored text
// without its leading phone.
export function callText(message: { fx?: string | null; text?: string | null }): string {
  const outcome = callOutcome(message.fx);
  if (outcome) return t(outcome.key, { d: callLength(outcome.seconds) });
  return (message.text ?? "").replace(/^📞\s*/u, "");
}
