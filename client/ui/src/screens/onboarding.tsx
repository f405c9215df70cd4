// Onboarding of a new account: welcome (with the restore form), interests, then the recovery
// words and the two codes.
import { useState } from "preact/hooks";
import { t } from "../i18n";
import { Button } from "../kit/button";
import { TextField } from "../kit/fields";
import { Icon, Logo } from "../kit/icons";
import { appState, useApp } from "../stores/app";
import { platform } from "../stores/ghost";
import { CodePairFields, CodesForm, codesProblem } from "./codes_form";
import { continueText, PACKS, pickPack, type PackId } from "./packs";
import { BothPhrases } from "./words";
import { errorText } from "../error_text";

function Dots({ step }: { step: number }) {
  return (
    <div class="dots" role="img" aria-label={t("on.step", { n: step + 1, total: 3 })}>
      {[0, 1, 2].map((at) => (
        <span class={`dot ${at === step ? "is-on" : at < step ? "is-done" : ""}`} />
      ))}
    </div>
  );
}

function RestoreForm() {
  const [phrase, setPhrase] = useState("");
  const [backup, setBackup] = useState("");
  const [code, setCode] = useState("");
  const [panic, setPanic] = useState("");
  const [busy, setBusy] = useState(false);
  const problem = codesProblem(code, panic);
  const ready = phrase.trim() !== "" && problem === null;
  const submit = async (event: Event) => {
    event.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    try {
      await useApp.restoreAccount(phrase, backup, code, panic);
    } catch {
      // The store's error is shown below.
    } finally {
      setBusy(false);
    }
  };
  const error = appState().error;
  return (
    <form class="restore-form card" onSubmit={submit} id="restore-form" noValidate>
      <TextField
        name="phrase"
        label={t("on.restore.words")}
        hint={t("on.restore.words.hint")}
        lines={3}
        value={phrase}
        onInput={setPhrase}
      />
      <TextField
        name="backupPhrase"
        label={t("on.restore.backup")}
        labelExtra={t("on.restore.backup.opt")}
        hint={t("on.restore.backup.hint")}
        lines={3}
        value={backup}
        onInput={setBackup}
      />
      <CodePairFields code={code} panic={panic} setCode={setCode} setPanic={setPanic} />
      {problem === "same" && (
        <p class="form-error" role="alert">
          {t("on.restore.diff")}
        </p>
      )}
      {error && (
        <p class="form-error" role="alert">
          {errorText(error)}
        </p>
      )}
      <Button type="submit" disabled={!ready} busy={busy} class="btn-wide">
        {t("on.restore.submit")}
      </Button>
    </form>
  );
}

function Welcome({ next }: { next: () => void }) {
  const [restoring, setRestoring] = useState(false);
  const error = appState().error;
  const promises = [1, 2, 3] as const;
  const icons = ["lock", "wave", "key"] as const;
  return (
    <>
      <div class="hero">
        <Logo size={72} />
        <h1 class="display">{t("on.welcome")}</h1>
        <p class="lead">{t("on.lead")}</p>
      </div>
      <ul class="promises">
        {promises.map((n, i) => (
          <li class="promise">
            <span class="promise-icon">
              <Icon name={icons[i]} size={22} />
            </span>
            <span>
              <strong>{t(`on.p${n}.t`)}</strong>
              <span class="promise-text">{t(`on.p${n}.d`)}</span>
            </span>
          </li>
        ))}
      </ul>
      {!restoring && error && (
        <p class="form-error" role="alert">
          {errorText(error)}
        </p>
      )}
      <div class="actions">
        <Button onClick={next} id="on-start" class="btn-wide">
          {t("on.start")}
        </Button>
        <Button kind="ghost" onClick={() => setRestoring(!restoring)} id="on-restore" class="btn-wide">
          {restoring ? t("on.close") : t("on.haveAccount")}
        </Button>
      </div>
      {restoring && <RestoreForm />}
      {platform.value === "web" && (
        <nav class="install" aria-label={t("on.install")}>
          <span>{t("on.install")}</span>
          <a href="/releases/" target="_blank" rel="noopener noreferrer">{t("on.apk")}</a>
          <a href="/presentation.html#ios" target="_blank" rel="noopener noreferrer">{t("on.ios")}</a>
        </nav>
      )}
    </>
  );
}

function Interests({ picked, setPicked, next }: { picked: PackId[]; setPicked: (p: PackId[]) => void; next: () => void }) {
  const label = continueText(picked.length);
  return (
    <>
      <h1 class="display">{t("on.interests")}</h1>
      <p class="lead">{t("on.interests.lead")}</p>
      <div class="packs" role="group" aria-label={t("on.interests")}>
        {PACKS.map((id) => {
          const on = picked.includes(id);
          return (
            <button
              type="button"
              class={`pack ${on ? "is-on" : ""}`}
              aria-pressed={on ? "true" : "false"}
              data-pack={id}
              onClick={() => setPicked(pickPack(picked, id))}
            >
              <span class="pack-text">
                <strong>{t(`pack.${id}`)}</strong>
                <span>{t(`pack.${id}.d`)}</span>
              </span>
              <span class="pack-check" aria-hidden="true">
                {on && <Icon name="check" size={18} />}
              </span>
            </button>
          );
        })}
      </div>
      <Button onClick={next} disabled={picked.length !== 2} id="on-continue" class="btn-wide">
        {t(label.key, label.values)}
      </Button>
    </>
  );
}

function Codes({ picked }: { picked: PackId[] }) {
  const state = appState();
  const hasWords = !!state.mnemonicOnce;
  const [noted, setNoted] = useState(!hasWords);
  if (!noted && state.mnemonicOnce) {
    return (
      <>
        <h1 class="display">{t("words.title")}</h1>
        <p class="lead write-down" role="note">
          <Icon name="pen" size={20} />
          <span>{t("words.lead")}</span>
        </p>
        <BothPhrases main={state.mnemonicOnce} backup={state.backupMnemonicOnce} />
        <Button onClick={() => setNoted(true)} id="words-noted" class="btn-wide">
          {t("words.done")}
        </Button>
      </>
    );
  }
  return (
    <>
      <h1 class="display">{t("on.codes")}</h1>
      <p class="lead">{t("on.codes.lead")}</p>
      <CodesForm
        id="onboarding-codes"
        submitLabel={t("on.enter")}
        busyLabel={t("on.creating")}
        error={state.error}
        onSubmit={(code, panic) => useApp.completeOnboarding(picked, code, panic)}
      />
    </>
  );
}

export function OnboardingScreen() {
  const [step, setStep] = useState(0);
  const [picked, setPicked] = useState<PackId[]>([]);
  return (
    <main class="screen onboarding" data-screen="onboarding" data-step={step}>
      <div class="screen-card">
        <div class="screen-top">
          {step > 0 ? (
            <button type="button" class="link-btn" onClick={() => setStep(step - 1)} id="on-back">
              <Icon name="back" size={18} class="flip-rtl" />
              {t("on.back")}
            </button>
          ) : (
            <span class="wordmark">VESTREL</span>
          )}
          <Dots step={step} />
        </div>
        {step === 0 && <Welcome next={() => setStep(1)} />}
        {step === 1 && <Interests picked={picked} setPicked={setPicked} next={() => setStep(2)} />}
        {step === 2 && <Codes picked={picked} />}
      </div>
    </main>
  );
}
