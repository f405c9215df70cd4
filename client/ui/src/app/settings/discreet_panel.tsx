// "Mode discret hors de Vestrel": hide a secret in ordinary text to paste elsewhere, or reveal
// one pasted here, with a secret phrase or the key shared with a contact. Nothing is kept: the
// texts live in this view only.
import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Choices } from "../../kit/parts";
import { TextField } from "../../kit/fields";
import { BotBadge, PersonAvatar } from "../../kit/person";
import { personName } from "../messages/names";
import { chatState } from "../../stores/chat";
import type { DiscreetKey, DiscreetLang, DiscreetStyle } from "../../operations";
import { defaultDiscreetLang, discreet, hideFailureKey, PHRASE_MIN, SECRET_MAX } from "../../stores/discreet";
import { showToast } from "../../stores/ui";

type With = "phrase" | "contact";
type StyleChoice = DiscreetStyle | "auto";

// The key the fields describe, or the catalogue key of what is wrong with them.
function chosenKey(mode: With, phrase: string, contact: string): DiscreetKey | string {
  if (mode === "phrase") return phrase.trim().length >= PHRASE_MIN ? { phrase } : "discret.keyShort";
  return contact.trim() ? { key: contact.trim() } : "discret.noDefault";
}

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Without the clipboard interface, the selection's copy command.
    const area = document.getElementById("discret-cover") as HTMLTextAreaElement | null;
    area?.select();
    document.execCommand("copy");
  }
  showToast(t("discret.tool.copied"), "ok");
}

function HidePart({ keyOf }: { keyOf: () => DiscreetKey | string }) {
  const [secret, setSecret] = useState("");
  const [lang, setLang] = useState<DiscreetLang>(defaultDiscreetLang());
  const [style, setStyle] = useState<StyleChoice>("auto");
  const [cover, setCover] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const hide = async () => {
    const key = keyOf();
    setCover(null);
    if (typeof key === "string") {
      setProblem(key);
      return;
    }
    setProblem(null);
    setBusy(true);
    try {
      const answer = await discreet.hide(secret, key, lang, style === "auto" ? undefined : style);
      setCover(answer.cover);
    } catch (error) {
      setProblem(hideFailureKey(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="setting" aria-labelledby="discret-hide-title">
      <h3 class="setting-title" id="discret-hide-title">
        {t("discret.tool.hide")}
      </h3>
      <TextField
        label={t("discret.placeholder")}
        placeholder={t("discret.placeholder")}
        value={secret}
        onInput={setSecret}
        lines={3}
        maxLength={SECRET_MAX}
        name="discret-secret"
      />
      <p class="setting-hint" id="discret-lang-label">
        {t("discret.tool.lang")}
      </p>
      <Choices<DiscreetLang>
        label={t("discret.tool.lang")}
        name="discret-lang"
        value={lang}
        onChange={setLang}
        options={[
          { value: "fr", label: t("discret.tool.lang.fr") },
          { value: "en", label: t("discret.tool.lang.en") },
        ]}
      />
      <p class="setting-hint">{t("discret.tool.style")}</p>
      <Choices<StyleChoice>
        label={t("discret.tool.style")}
        name="discret-style"
        value={style}
        onChange={setStyle}
        options={[
          { value: "auto", label: t("discret.tool.style.auto") },
          { value: "chat", label: t("discret.tool.style.chat") },
          { value: "roman", label: t("discret.tool.style.roman") },
        ]}
      />
      <Button icon="lock" id="discret-hide" busy={busy} onClick={() => void hide()}>
        {t("discret.tool.hideBtn")}
      </Button>
      {problem && (
        <p class="field-error" role="alert" id="discret-hide-problem">
          {t(problem)}
        </p>
      )}
      {cover !== null && (
        <div class="discret-result">
          <label class="field-label" for="discret-cover">
            {t("discret.tool.cover")}
          </label>
          <textarea id="discret-cover" class="input" rows={6} readOnly value={cover} />
          <Button kind="secondary" icon="copy" id="discret-copy" onClick={() => void copyText(cover)}>
            {t("discret.tool.copy")}
          </Button>
        </div>
      )}
    </section>
  );
}

function RevealPart({ keyOf }: { keyOf: () => DiscreetKey | string }) {
  const [text, setText] = useState("");
  const [result, setResult] = useState<{ secret: string | null } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const reveal = async () => {
    const key = keyOf();
    setResult(null);
    if (typeof key === "string") {
      setProblem(key);
      return;
    }
    setProblem(null);
    setBusy(true);
    try {
      setResult(await discreet.reveal(text, key));
    } catch {
      setResult({ secret: null });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="setting" aria-labelledby="discret-reveal-title">
      <h3 class="setting-title" id="discret-reveal-title">
        {t("discret.tool.reveal")}
      </h3>
      <TextField
        label={t("discret.tool.paste")}
        placeholder={t("discret.tool.paste")}
        value={text}
        onInput={setText}
        lines={5}
        name="discret-paste"
      />
      <Button icon="eye" id="discret-reveal" busy={busy} onClick={() => void reveal()}>
        {t("discret.tool.revealBtn")}
      </Button>
      {problem && (
        <p class="field-error" role="alert">
          {t(problem)}
        </p>
      )}
      <div role="status" aria-live="polite" id="discret-reveal-result">
        {result &&
          (result.secret !== null ? (
            <p class="ok-line discret-secret" aria-label={t("discret.tool.found")}>
              <span aria-hidden="true">🔓 </span>
              {result.secret}
            </p>
          ) : (
            <p class="warn-line">{t("discret.tool.none")}</p>
          ))}
      </div>
    </section>
  );
}

export const PARTNERS_MAX = 12;

// The people of the direct conversations, the latest first (the blocked left out).
export function conversationPartners(
  threads: Record<string, readonly { created_at: number }[]>,
  blocked: Record<string, number>,
): string[] {
  return Object.entries(threads)
    .filter(([key]) => /^[0-9a-f]{64}$/.test(key) && !blocked[key])
    .map(([key, lines]) => [key, lines.reduce((latest, line) => Math.max(latest, line.created_at), 0)] as const)
    .sort((a, b) => b[1] - a[1])
    .slice(0, PARTNERS_MAX)
    .map(([key]) => key);
}

// The conversation partners to pick from, then a field for anyone else's key.
function ContactChoice({ contact, onChange }: { contact: string; onChange: (key: string) => void }) {
  const state = chatState();
  const partners = conversationPartners(state.threads, state.blocked);
  return (
    <div class="discret-contacts">
      <p class="setting-hint" id="discret-partners-label">
        {partners.length > 0 ? t("discret.tool.pick") : t("discret.tool.noPartners")}
      </p>
      {partners.length > 0 && (
        <div class="discret-partners" role="radiogroup" aria-labelledby="discret-partners-label" id="discret-partners">
          {partners.map((key) => (
            <label class={`discret-partner ${contact === key ? "is-on" : ""}`} data-key={key} key={key}>
              <input type="radio" name="discret-partner" checked={contact === key} onChange={() => onChange(key)} />
              <PersonAvatar pubkey={key} size={32} />
              <span class="discret-partner-name">
                <bdi>{personName(key)}</bdi>
                <BotBadge pubkey={key} />
              </span>
            </label>
          ))}
        </div>
      )}
      <TextField
        label={partners.length > 0 ? t("discret.tool.other") : t("discret.tool.peerKey")}
        placeholder="npub1…"
        hint={t("discret.tool.withPeer")}
        value={partners.includes(contact) ? "" : contact}
        onInput={onChange}
        name="discret-contact"
      />
    </div>
  );
}

export function DiscreetPanel() {
  const [mode, setMode] = useState<With>("phrase");
  const [phrase, setPhrase] = useState("");
  const [contact, setContact] = useState("");
  const keyOf = () => chosenKey(mode, phrase, contact);
  return (
    <div class="panel" id="panel-discret" aria-labelledby="discret-title">
      <h3 class="card-title" id="discret-title">
        <span aria-hidden="true">🕵️ </span>
        {t("discret.tool.title")}
      </h3>
      <p class="muted">{t("discret.tool.lead")}</p>
      <p class="setting-hint">{t("discret.tool.with")}</p>
      <Choices<With>
        label={t("discret.tool.with")}
        name="discret-with"
        value={mode}
        onChange={setMode}
        options={[
          { value: "phrase", label: t("discret.tool.withKey") },
          { value: "contact", label: t("discret.tool.withContact") },
        ]}
      />
      {mode === "phrase" ? (
        <TextField
          label={t("discret.key")}
          placeholder={t("discret.key")}
          value={phrase}
          onInput={setPhrase}
          type="password"
          name="discret-phrase"
        />
      ) : (
        <ContactChoice contact={contact} onChange={setContact} />
      )}
      <HidePart keyOf={keyOf} />
      <RevealPart keyOf={keyOf} />
    </div>
  );
}
