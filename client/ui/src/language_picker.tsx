// The language row of the appearance settings: "Auto" and the sixteen native names.
import { LANGUAGE_PREFERENCE, LANGUAGES, isSupported, t } from "./i18n";
import { chooseLanguageAndReload } from "./page_language";

function storedChoice(): string {
  try {
    const stored = window.localStorage.getItem(LANGUAGE_PREFERENCE);
    return isSupported(stored) ? stored : "auto";
  } catch {
    return "auto";
  }
}

export function LanguagePicker() {
  return (
    <label class="language-picker">
      <span>{t("settings.lang")}</span>
      <select
        id="language"
        value={storedChoice()}
        onChange={(event) => chooseLanguageAndReload((event.currentTarget as HTMLSelectElement).value)}
      >
        <option value="auto">{t("settings.lang.auto")}</option>
        {LANGUAGES.map((entry) => (
          <option value={entry.id} lang={entry.id} dir={entry.rtl ? "rtl" : "ltr"}>
            {entry.name}
          </option>
        ))}
      </select>
    </label>
  );
}
