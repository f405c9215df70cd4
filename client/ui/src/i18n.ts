// Interface texts: the catalogues, the lookup with its fall-backs and "{name}" placeholders, and
// the choice of language. French and English are in the bundle; the page's own language, when
// it is another, is read once at start from "lang-<id>.json" beside the page. The C++ side
// (client/i18n) reads the same files and behaves the same way.
import en from "../i18n/en.json";
import fr from "../i18n/fr.json";
import { pageText } from "./page_file";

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

// The catalogues at hand: the two bundled ones, then whichever was fetched.
export const CATALOGUES: Record<string, Catalogue> = { fr, en };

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

export function translator(language: string, catalogues: Readonly<Record<string, Catalogue>> = CATALOGUES): Translate {
  return (key, values) => lookup(language, key, values, catalogues);
}

// The page's language, fixed for the life of the window. French until the choice is made.
let currentLanguage = DEFAULT_LANGUAGE;

export function language(): string {
  return currentLanguage;
}

export const t: Translate = (key, values) => lookup(currentLanguage, key, values);

export type CatalogueFetcher = (id: string) => Promise<Catalogue>;

// The file of a language that is not in the bundle.
export function catalogueFile(id: string): string {
  return `lang-${id}.json`;
}

export async function readCatalogue(id: string): Promise<Catalogue> {
  const text = await pageText(catalogueFile(id)).catch(() => {
    throw new Error(`catalogue ${id} unavailable`);
  });
  return JSON.parse(text) as Catalogue;
}

// Makes the catalogue of `id` available; a missing one leaves the fall-backs to speak.
export async function ensureCatalogue(id: string, load: CatalogueFetcher = readCatalogue): Promise<boolean> {
  if (CATALOGUES[id]) return true;
  try {
    CATALOGUES[id] = await load(id);
    return true;
  } catch (error) {
    console.warn("[vestrel] ", error);
    return false;
  }
}

export interface LanguageSetup {
  // The stored choice (`vestrel.lang`), null when automatic.
  stored: string | null | undefined;
  // The system's preferred languages: from the host on the desktop, from the browser on the web.
  systemLanguages: readonly string[];
  root?: { lang: string; dir: string };
  load?: CatalogueFetcher;
}

// Chooses the language once, at start, fetches its catalogue and marks the document with it.
export async function applyLanguage(setup: LanguageSetup): Promise<string> {
  const chosen = chooseLanguage(setup.stored, setup.systemLanguages);
  await ensureCatalogue(chosen, setup.load);
  currentLanguage = chosen;
  if (setup.root) {
    setup.root.lang = chosen;
    setup.root.dir = textDirection(chosen);
  }
  return chosen;
}
