// The page's text lookup and language choice, run under node.
import assert from "node:assert/strict";
import { test } from "node:test";
import ar from "../../../client/ui/i18n/ar.json";
import de from "../../../client/ui/i18n/de.json";
import en from "../../../client/ui/i18n/en.json";
import fr from "../../../client/ui/i18n/fr.json";
import {
  CATALOGUES,
  LANGUAGES,
  applyLanguage,
  chooseLanguage,
  fillPlaceholders,
  language,
  lookup,
  t,
  textDirection,
  type Catalogue,
} from "../../../client/ui/src/i18n";

const ALL: Record<string, Catalogue> = { fr, en, de, ar };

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

test("German shows group texts in German, like its other texts", () => {
  assert.equal(lookup("de", "group.new", {}, ALL), "Neue Gruppe");
  assert.equal(lookup("de", "group.memberCount", { n: 3 }, ALL), "3 Mitglieder");
  assert.equal(lookup("de", "chat.send", {}, ALL), "Senden");
  assert.equal(lookup("fr", "call.notify", { name: "Léa" }), "Appel entrant · Léa");
});

test("only Arabic is right to left; French first, English second", () => {
  for (const entry of LANGUAGES) assert.equal(textDirection(entry.id), entry.id === "ar" ? "rtl" : "ltr");
  assert.deepEqual(LANGUAGES.slice(0, 2).map((entry) => entry.id), ["fr", "en"]);
  // Only French and English are in the bundle; the others come from their files.
  assert.deepEqual(Object.keys(CATALOGUES).sort(), ["en", "fr"]);
});

test("start marks the document and fetches the language's catalogue once", async () => {
  const root = { lang: "fr", dir: "ltr" };
  const fetched: string[] = [];
  const load = async (id: string) => {
    fetched.push(id);
    return ALL[id];
  };
  assert.equal(await applyLanguage({ stored: "ar", systemLanguages: ["de"], root, load }), "ar");
  assert.deepEqual(root, { lang: "ar", dir: "rtl" });
  assert.equal(language(), "ar");
  assert.equal(t("chat.send"), "إرسال");
  assert.equal(await applyLanguage({ stored: null, systemLanguages: ["ar-EG"], root, load }), "ar");
  assert.equal(await applyLanguage({ stored: "xx", systemLanguages: ["fr-CA"], root, load }), "fr");
  assert.deepEqual(root, { lang: "fr", dir: "ltr" });
  assert.deepEqual(fetched, ["ar"]);

  // A catalogue that cannot be fetched leaves English to speak.
  const failing = async () => {
    throw new Error("missing");
  };
  assert.equal(await applyLanguage({ stored: "ko", systemLanguages: [], root, load: failing }), "ko");
  assert.equal(t("chat.send"), lookup("en", "chat.send"));
});
