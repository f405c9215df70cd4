// "Apparence et langue": theme, style cards with their previews, accent, language, sounds.
import { useState } from "preact/hooks";
import { LANGUAGES, language, t } from "../../i18n";
import { lookVars } from "../../look/accent";
import { hexTriplet } from "../../look/triplets";
import { ACCENTS, FREE_ACCENT_START, STYLES, styleInfo } from "../../look/styles";
import type { StyleId, ThemeChoice } from "../../operations";
import { appliedLook, look, lookState } from "../../stores/look";
import { showToast } from "../../stores/ui";
import { Icon } from "../../kit/icons";
import { playSound, prime } from "../../sound/sound";
import { errorText } from "../../error_text";

function StylePreview({ style }: { style: StyleId }) {
  const applied = appliedLook.value;
  const vars = lookVars(style, applied.theme, applied.accent);
  const info = styleInfo(style);
  const brass = vars["--color-brass"] ?? (style === "durnove" ? "#c99a3c" : info.accent);
  const second = vars["--accent-2"] ?? brass;
  const on = vars["--color-on-brass"] ?? "#14121c";
  return (
    <span
      class="style-preview"
      data-style={style}
      data-theme={applied.theme}
      style={{ "--p-brass": brass, "--p-rgb": hexTriplet(brass) ?? "128, 128, 128", "--p-accent-2": second, "--p-on": on }}
      aria-hidden="true"
    >
      <span class="pv-bubble pv-them" />
      <span class="pv-bubble pv-me" />
      <span class="pv-bubble pv-them pv-short" />
    </span>
  );
}

function ThemeChoiceRow() {
  const current = lookState.value.theme;
  const options: ThemeChoice[] = ["auto", "light", "dark"];
  return (
    <fieldset class="setting">
      <legend class="setting-title">{t("settings.theme.mode")}</legend>
      <div class="segmented" role="radiogroup" aria-label={t("settings.theme.mode")}>
        {options.map((option) => (
          <label class={`segment ${current === option ? "is-on" : ""}`}>
            <input
              type="radio"
              name="theme"
              value={option}
              checked={current === option}
              onChange={() => void look.setTheme(option).catch((e: Error) => showToast(errorText(e), "error"))}
            />
            <span>{t(`settings.theme.${option}`)}</span>
          </label>
        ))}
      </div>
      <p class="setting-hint">{t("settings.theme.hint")}</p>
    </fieldset>
  );
}

function StyleCards() {
  const current = appliedLook.value.style;
  return (
    <fieldset class="setting">
      <legend class="setting-title">{t("settings.style")}</legend>
      <p class="setting-hint">{t("settings.style.hint")}</p>
      <div class="style-cards">
        {STYLES.map((style) => (
          <label class={`style-card ${current === style.id ? "is-on" : ""}`} data-style-card={style.id}>
            <input
              type="radio"
              name="style"
              value={style.id}
              checked={current === style.id}
              onChange={() => void look.setStyle(style.id).catch((e: Error) => showToast(errorText(e), "error"))}
            />
            <StylePreview style={style.id} />
            <span class="style-name">{t(`style.${style.id}`)}</span>
            <span class="style-sub">{t(`style.${style.id}.sub`)}</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

function AccentPalette() {
  const chosen = lookState.value.accent;
  const [free, setFree] = useState(chosen && !ACCENTS.some((a) => a.color === chosen) ? chosen : FREE_ACCENT_START);
  const set = (accent: string | null) => void look.setAccent(accent).catch((e: Error) => showToast(errorText(e), "error"));
  const isFree = !!chosen && !ACCENTS.some((a) => a.color === chosen);
  return (
    <fieldset class="setting">
      <legend class="setting-title">{t("settings.accent")}</legend>
      <div class="swatches">
        <label class={`swatch swatch-auto ${chosen === null ? "is-on" : ""}`} title={t("settings.accent.auto")}>
          <input type="radio" name="accent" checked={chosen === null} onChange={() => set(null)} />
          <span class="swatch-dot" style={{ background: styleInfo(appliedLook.value.style).accent }} aria-hidden="true" />
          <span class="swatch-name">{t("settings.accent.auto")}</span>
        </label>
        {ACCENTS.map((accent) => (
          <label class={`swatch ${chosen === accent.color ? "is-on" : ""}`} title={t(`accent.${accent.id}`)}>
            <input
              type="radio"
              name="accent"
              checked={chosen === accent.color}
              onChange={() => set(accent.color)}
              aria-label={t(`accent.${accent.id}`)}
            />
            <span class="swatch-dot" style={{ background: accent.color }} aria-hidden="true" />
          </label>
        ))}
        <label class={`swatch swatch-free ${isFree ? "is-on" : ""}`}>
          <span class="swatch-name">{t("settings.accent.custom")}</span>
          <input
            type="color"
            value={free}
            aria-label={t("settings.accent.custom")}
            onInput={(event) => setFree((event.currentTarget as HTMLInputElement).value)}
            onChange={(event) => set((event.currentTarget as HTMLInputElement).value.toLowerCase())}
          />
        </label>
      </div>
    </fieldset>
  );
}

function LanguageList() {
  const stored = lookState.value.lang;
  const current = stored && LANGUAGES.some((l) => l.id === stored) ? stored : "auto";
  const choose = (lang: string) => {
    if (lang === current) return;
    void look
      .setLang(lang)
      .then(() => location.reload())
      .catch((e: Error) => showToast(errorText(e), "error"));
  };
  return (
    <fieldset class="setting">
      <legend class="setting-title">{t("settings.lang")}</legend>
      <div class="lang-list" id="language-list">
        <label class={`lang ${current === "auto" ? "is-on" : ""}`}>
          <input type="radio" name="lang" value="auto" checked={current === "auto"} onChange={() => choose("auto")} />
          <span>{t("settings.lang.auto")}</span>
          {current === "auto" && <Icon name="check" size={16} />}
        </label>
        {LANGUAGES.map((entry) => (
          <label class={`lang ${current === entry.id ? "is-on" : ""}`} lang={entry.id} dir={entry.rtl ? "rtl" : "ltr"}>
            <input type="radio" name="lang" value={entry.id} checked={current === entry.id} onChange={() => choose(entry.id)} />
            <span>{entry.name}</span>
            {current === entry.id && <Icon name="check" size={16} />}
          </label>
        ))}
      </div>
      <p class="sr-only">{language()}</p>
    </fieldset>
  );
}

// "Sons des messages et des wizz": turning them on plays the message sound.
function SoundSwitch() {
  const on = lookState.value.sounds !== false;
  return (
    <div class="setting">
      <label class="sound-switch">
        <span class="setting-title">{t("settings.sounds")}</span>
        <input
          type="checkbox"
          role="switch"
          id="sounds-switch"
          checked={on}
          onChange={(event) => {
            const next = (event.currentTarget as HTMLInputElement).checked;
            prime();
            void look
              .setSounds(next)
              .then(() => next && playSound("ping"))
              .catch((e: Error) => showToast(errorText(e), "error"));
          }}
        />
      </label>
    </div>
  );
}

export function LookPanel() {
  return (
    <div class="panel" id="panel-look">
      <h3 class="panel-title">{t("settings.look")}</h3>
      <ThemeChoiceRow />
      <StyleCards />
      <AccentPalette />
      <LanguageList />
      <SoundSwitch />
    </div>
  );
}
