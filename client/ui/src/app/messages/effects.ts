import { EFFECTS } from "../overlays/effects/catalogue";

// The effects a conversation line can name, with the emoji drawn on the line.
export const EFFECT_EMOJI: Readonly<Record<string, string>> = Object.fromEntries(EFFECTS.map((effect) => [effect.id, effect.emoji]));

export function effectLabelKey(fx: string | null | undefined): string | null {
  return fx && Object.prototype.hasOwnProperty.call(EFFECT_EMOJI, fx) ? `fx.${fx}` : null;
}

// A call line's text without its leading phone.
export function callText(text: string | null | undefined): string {
  return (text ?? "").replace(/^📞\s*/u, "");
}
