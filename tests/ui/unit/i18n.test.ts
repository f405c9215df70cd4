// The page's text lookup and language choice, run under node.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  CATALOGUES,
  LANGUAGES,
  LANGUAGE_PREFERENCE,
  applyLanguage,
  chooseLanguage,
  fillPlaceholders,
  language,
  lookup,
  setLanguage,
  t,
  textDirection,
} from "../../../client/ui/src/i18n";

const small = {
  fr: { a: "fr-a", b: "fr-b", c: "fr-c", d: "", e: "" },
  en: { a: "en-a", b: "en-b", d: "en-d", e: "" },
  de: { a: "de-a", b: "", e: "" },
};

test("lookup falls back: current, English, French, key", () => {
  const cases: [string, string, string][] = [
    ["de", "a", "de-a"],
    ["de", "b", "en-b"],
    ["de", "c", "fr-c"],
    ["en", "c", "fr-c"],
    ["fr", "d", "en-d"],
    ["de", "nowhere.key", "nowhere.key"],
    ["de", "e", "e"],
  ];
  for (const [lang, key, expected] of cases) {
    assert.equal(lookup(lang, key, {}, small), expected, `${lang} ${key}`);
  }
});

test("placeholders: filled once, kept without a value", () => {
  const values = { d: "1:05", label: "Wizz", n: 2, s: "s", who: "{d}" };
  const cases: [string, string][] = [
    ["Appel · {d}", "Appel · 1:05"],
    ["{label} : {d}", "Wizz : 1:05"],
    ["{name} est bloqué", "{name} est bloqué"],
    ["Encore {n} sujet{s} à choisir", "Encore 2 sujets à choisir"],
    ["De {who}", "De {d}"],
    ["{ d} {} {d", "{ d} {} {d"],
  ];
  for (const [text, expected] of cases) assert.equal(fillPlaceholders(text, values), expected, text);
});

test("language choice", () => {
  const cases: [string | null, string[], string][] = [
    ["de", ["fr-FR"], "de"],
    [null, ["pt-BR"], "pt"],
    [null, ["sv"], "en"],
    [null, ["sv-SE", "nb", "de-AT", "fr"], "de"],
    [null, ["PT-br"], "pt"],
    [null, ["zh-Hant-TW"], "zh"],
    ["xx", ["uk-UA"], "uk"],
    ["pt-BR", ["it"], "it"],
    [null, [], "en"],
  ];
  for (const [stored, system, expected] of cases) {
    assert.equal(chooseLanguage(stored, system), expected, `${stored} ${system.join(",")}`);
  }
});

test("German shows group texts in English, its own texts otherwise", () => {
  assert.equal(lookup("de", "group.new"), "New group");
  assert.equal(lookup("de", "group.memberCount", { n: 3 }), "3 members");
  assert.equal(lookup("de", "chat.send"), "Senden");
  assert.equal(lookup("fr", "call.notify", { name: "Léa" }), "Appel entrant · Léa");
});

test("only Arabic is right to left; French first, English second", () => {
  for (const entry of LANGUAGES) assert.equal(textDirection(entry.id), entry.id === "ar" ? "rtl" : "ltr");
  assert.deepEqual(LANGUAGES.slice(0, 2).map((entry) => entry.id), ["fr", "en"]);
  assert.equal(Object.keys(CATALOGUES).length, 16);
});

class MemoryStore {
  values = new Map<string, string>();
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
}

test("start marks the document; setting stores the choice and reloads", () => {
  const store = new MemoryStore();
  const root = { lang: "fr", dir: "ltr" };
  store.setItem(LANGUAGE_PREFERENCE, "ar");
  assert.equal(applyLanguage({ store, systemLanguages: ["de"], root }), "ar");
  assert.deepEqual(root, { lang: "ar", dir: "rtl" });
  assert.equal(language(), "ar");
  assert.equal(t("chat.send"), "إرسال");

  let reloads = 0;
  setLanguage("it", store, () => reloads++);
  assert.equal(store.getItem(LANGUAGE_PREFERENCE), "it");
  setLanguage("auto", store, () => reloads++);
  assert.equal(store.getItem(LANGUAGE_PREFERENCE), null);
  setLanguage("sv", store, () => reloads++);
  assert.equal(store.getItem(LANGUAGE_PREFERENCE), null);
  assert.equal(reloads, 2);

  const broken = {
    getItem(): string | null {
      throw new Error("denied");
    },
    setItem() {},
    removeItem() {},
  };
  assert.equal(applyLanguage({ store: broken, systemLanguages: ["ko-KR"], root }), "ko");
  assert.deepEqual(root, { lang: "ko", dir: "ltr" });
});
