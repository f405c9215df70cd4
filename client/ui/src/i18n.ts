// Interface texts: the sixteen catalogues, the lookup with its fall-backs and "{name}"
// placeholders, and the choice of language. The C++ side (client/i18n) reads the same files
// and behaves the same way.
import ar from "../i18n/ar.json";
import de from "../i18n/de.json";
import en from "../i18n/en.json";
import es from "../i18n/es.json";
import fr from "../i18n/fr.json";
import hi from "../i18n/hi.json";
import it from "../i18n/it.json";
import ja from "../i18n/ja.json";
import ko from "../i18n/ko.json";
import nl from "../i18n/nl.json";
import pl from "../i18n/pl.json";
import pt from "../i18n/pt.json";
import ru from "../i18n/ru.json";
import tr from "../i18n/tr.json";
import uk from "../i18n/uk.json";
import zh from "../i18n/zh.json";

export type Catalogue = Readonly<Record<string, string>>;
export type Values = Readonly<Record<string, string | number>>;
export type Translate = (key: string, values?: Values) => string;

export interface Language {
  id: string;
  name: string;
  rtl: boolean;
}

// In the order they are offered, with the names they give themselves.
export const LANGUAGES: readonly Language[] = [
  { id: "fr", name: "Français", rtl: false },
  { id: "en", name: "English", rtl: false },
  { id: "es", name: "Español", rtl: false },
  { id: "pt", name: "Português", rtl: false },
  { id: "de", name: "Deutsch", rtl: false },
  { id: "it", name: "Italiano", rtl: false },
  { id: "nl", name: "Nederlands", rtl: false },
  { id: "pl", name: "Polski", rtl: false },
  { id: "ru", name: "Русский", rtl: false },
  { id: "uk", name: "Українська", rtl: false },
  { id: "ar", name: "العربية", rtl: true },
  { id: "tr", name: "Türkçe", rtl: false },
  { id: "zh", name: "中文", rtl: false },
  { id: "ja", name: "日本語", rtl: false },
  { id: "ko", name: "한국어", rtl: false },
  { id: "hi", name: "हिन्दी", rtl: false },
];

export const CATALOGUES: Readonly<Record<string, Catalogue>> = {
  fr, en, es, pt, de, it, nl, pl, ru, uk, ar, tr, zh, ja, ko, hi,
};

export const LANGUAGE_PREFERENCE = "vestrel.lang";
export const DEFAULT_LANGUAGE = "fr";
export const FALLBACK_LANGUAGE = "en";

export function isSupported(id: unknown): id is string {
  return typeof id === "string" && LANGUAGES.some((language) => language.id === id);
}

// The stored language when it is one of the sixteen, else the first system language whose
// first two letters (in lower case) name a supported one, else English.
export function chooseLanguage(stored: string | null | undefined, system: readonly string[]): string {
  if (isSupported(stored)) return stored;
  for (const tag of system) {
    if (typeof tag !== "string" || tag.length < 2) continue;
    const prefix = tag.slice(0, 2).toLowerCase();
    if (isSupported(prefix)) return prefix;
  }
  return FALLBACK_LANGUAGE;
}

export function textDirection(id: string): "rtl" | "ltr" {
  return LANGUAGES.find((language) => language.id === id)?.rtl ? "rtl" : "ltr";
}

// Every "{name}" with a value is replaced by the value's string form; one without a value stays
// as written. Values are not expanded again.
export function fillPlaceholders(text: string, values: Values = {}): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

function present(catalogue: Catalogue | undefined, key: string): string | undefined {
  if (!catalogue || !Object.prototype.hasOwnProperty.call(catalogue, key)) return undefined;
  const text = catalogue[key];
  return typeof text === "string" && text !== "" ? text : undefined;
}

// The current language's text when present and not empty, else the English one (when the
// current language is not English), else the French one, else the key itself.
export function lookup(
  language: string,
  key: string,
  values: Values = {},
  catalogues: Readonly<Record<string, Catalogue>> = CATALOGUES,
): string {
  const text =
    present(catalogues[language], key) ??
    (language !== FALLBACK_LANGUAGE ? present(catalogues[FALLBACK_LANGUAGE], key) : undefined) ??
    present(catalogues[DEFAULT_LANGUAGE], key);
  return text === undefined ? key : fillPlaceholders(text, values);
}

export function translator(language: string, catalogues = CATALOGUES): Translate {
  return (key, values) => lookup(language, key, values, catalogues);
}

// The page's language, fixed for the life of the window. French until the choice is made.
let currentLanguage = DEFAULT_LANGUAGE;

export function language(): string {
  return currentLanguage;
}

export const t: Translate = (key, values) => lookup(currentLanguage, key, values);

// Where the choice is kept. An unreadable store counts as "automatic".
export interface PreferenceStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function storedLanguage(store: PreferenceStore | undefined): string | null {
  try {
    return store?.getItem(LANGUAGE_PREFERENCE) ?? null;
  } catch {
    return null;
  }
}

export interface LanguageSetup {
  store?: PreferenceStore;
  // The system's preferred languages: from the host on the desktop, from the browser on the web.
  systemLanguages: readonly string[];
  root?: { lang: string; dir: string };
}

// Chooses the language once, at start, and marks the document with it.
export function applyLanguage(setup: LanguageSetup): string {
  currentLanguage = chooseLanguage(storedLanguage(setup.store), setup.systemLanguages);
  if (setup.root) {
    setup.root.lang = currentLanguage;
    setup.root.dir = textDirection(currentLanguage);
  }
  return currentLanguage;
}

// Stores the choice ("auto" removes it) and reloads, since the language applies from the reload.
export function setLanguage(choice: string, store: PreferenceStore, reload: () => void): void {
  try {
    if (choice === "auto") store.removeItem(LANGUAGE_PREFERENCE);
    else if (isSupported(choice)) store.setItem(LANGUAGE_PREFERENCE, choice);
    else return;
  } catch {
    return;
  }
  reload();
}
