// Discreet mode as the page reaches it: no state to mirror, three operations. The page never sees
// key material: a contact is named by their public key and the core derives the shared key.
import { language } from "../i18n";
import type { DiscreetKey, DiscreetLang, DiscreetStyle } from "../operations";
import { call } from "./connection";

// A secret phrase shorter than this is refused before it reaches the core.
export const PHRASE_MIN = 6;
// What the discreet fields take.
export const SECRET_MAX = 280;

// French covers for a French interface, English ones otherwise.
export function defaultDiscreetLang(): DiscreetLang {
  return language() === "fr" ? "fr" : "en";
}

export const discreet = {
  hide: (text: string, key: DiscreetKey, lang: DiscreetLang, style?: DiscreetStyle) =>
    call("discreet.hide", { text, lang, ...(style ? { style } : {}), ...key }),
  reveal: (text: string, key: DiscreetKey) => call("discreet.reveal", { text, ...key }),
  estimate: (text: string, lang: DiscreetLang) => call("discreet.estimate", { text, lang }),
};

// The catalogue key of a hiding failure: the core answers machine codes.
export function hideFailureKey(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  if (text === "discret:too-long") return "discret.tooLong";
  if (text === "discret:no-key") return "discret.noDefault";
  return "discret.failed";
}
