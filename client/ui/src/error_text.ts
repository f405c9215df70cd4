// What the page shows when the core refuses: the refusal in the user's language. A call's error
// carries the catalogue key of the core's text (and the values of its varying part); a text that
// reached the page another way (a store's `error` field) is recognised from the French catalogue,
// whose "error.*" texts are the core's own. A text with no key is shown as it came.
import { BridgeError } from "./bridge";
import fr from "../i18n/fr.json";
import { t, type Values } from "./i18n";

const CORE_TEXTS: readonly [key: string, text: string][] = Object.entries(fr as Record<string, string>).filter(
  ([key]) => key.startsWith("error."),
);

// The key and values of a core text, from its French template ("trop d’essais, attends {seconds}s").
export function describeText(text: string): { key: string; values: Values } | null {
  for (const [key, template] of CORE_TEXTS) if (template === text) return { key, values: {} };
  for (const [key, template] of CORE_TEXTS) {
    const hole = /\{(\w+)\}/.exec(template);
    if (!hole) continue;
    const before = template.slice(0, hole.index);
    const after = template.slice(hole.index + hole[0].length);
    if (text.length > before.length + after.length && text.startsWith(before) && text.endsWith(after)) {
      return { key, values: { [hole[1]]: text.slice(before.length, text.length - after.length) } };
    }
  }
  return null;
}

function translated(key: string, values: Values, fallback: string): string {
  const shown = t(key, values);
  return shown === key ? fallback : shown;
}

// The text a failure is shown with, in the page's language.
export function errorText(error: unknown): string {
  if (error instanceof BridgeError && error.key) return translated(error.key, error.values, error.message);
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : String(error ?? "");
  const described = text ? describeText(text) : null;
  return described ? translated(described.key, described.values, text) : text;
}
