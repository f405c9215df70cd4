// "Sécurité du compte": protection status, lock delay, lock now, the two codes, the words.
import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Disclosure } from "../../kit/parts";
import { appState, DEFAULT_LOCK_DELAY, useApp } from "../../stores/app";
import { showToast } from "../../stores/ui";
import { CodesForm } from "../../screens/codes_form";
import { BothPhrases } from "../../screens/words";
import { LOCK_SUBMIT_MIN } from "../../screens/lock";
import { CodeField } from "../../kit/fields";
import { Icon } from "../../kit/icons";
import { DuressSection } from "./duress_section";
import { errorText } from "../../error_text";

export const LOCK_DELAYS = [0, 60, 300, 900, 3600] as const;

// The phrases show only after the secret code (when one protects the account), never from the
// state: the words of onboarding are not kept once it ends.
function Words() {
  const state = appState();
  const [shown, setShown] = useState<{ main: string; backup: string } | null>(null);
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const needsCode = state.pinReady;
  const reveal = async () => {
    if (busy || (needsCode && code.length < LOCK_SUBMIT_MIN)) return;
    setBusy(true);
    try {
      setShown(await useApp.revealMnemonic(needsCode ? code : undefined));
    } catch (error) {
      showToast(errorText(error), "error");
    } finally {
      setCode("");
      setBusy(false);
    }
  };
  return (
    <Disclosure title={t("sec.words")} id="sec-words">
      <p class="muted">{t("sec.words.lead")}</p>
      {shown ? (
        <BothPhrases main={shown.main} backup={shown.backup || null} />
      ) : (
        <form
          class="reveal-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void reveal();
          }}
        >
          {needsCode && (
            <CodeField
              name="revealCode"
              label={t("on.restore.pin")}
              placeholder={t("lock.placeholder")}
              value={code}
              onInput={setCode}
              disabled={busy}
            />
          )}
          <Button
            type="submit"
            kind="secondary"
            icon="eye"
            id="reveal-words"
            busy={busy}
            disabled={needsCode && code.length < LOCK_SUBMIT_MIN}
          >
            {t("sec.words.show")}
          </Button>
        </form>
      )}
    </Disclosure>
  );
}

function Codes() {
  const state = appState();
  const settled = state.pinReady && !state.pinShort;
  return (
    <Disclosure title={t("sec.codes")} id="sec-codes">
      {settled ? (
        <p class="ok-line">
          <Icon name="check" size={18} />
          {t("sec.codes.saved")}
        </p>
      ) : (
        <>
          {state.pinShort && <p class="warn-line">{t("sec.codes.short")}</p>}
          <p class="muted">{t("sec.codes.lead")}</p>
          <CodesForm
            id="sec-codes-form"
            submitLabel={t("pins.save")}
            panicPlaceholder={t("sec.codes.panicPh")}
            onProblem={(text) => showToast(text, "error")}
            onSubmit={(code, panic) =>
              useApp.setPinPair(code, panic).then(
                () => showToast(t("sec.codes.done"), "ok"),
                (error: Error) => {
                  showToast(errorText(error), "error");
                  throw error;
                },
              )
            }
          />
        </>
      )}
    </Disclosure>
  );
}

export function SecurityPanel() {
  const state = appState();
  const isProtected = state.pinReady || state.webauthnReady;
  const delay = state.lockDelay ?? DEFAULT_LOCK_DELAY;
  return (
    <div class="panel" id="panel-security">
      <p class={`status-line ${isProtected ? "is-ok" : "is-warn"}`} id="protection-status">
        <Icon name={isProtected ? "shield" : "lock"} size={20} />
        {isProtected ? t("sec.protected") : t("sec.unprotected")}
      </p>
      {state.webauthnOk &&
        (state.webauthnReady ? (
          <p class="ok-line">{t("sec.bio.on")}</p>
        ) : (
          <Button kind="secondary" onClick={() => void useApp.enableWebAuthn().catch(() => undefined)}>
            {t("sec.bio.enable")}
          </Button>
        ))}
      {isProtected && (
        <div class="setting">
          <label class="setting-title" for="lock-delay">
            {t("sec.delay")}
          </label>
          <select
            id="lock-delay"
            class="input"
            value={String(delay)}
            onChange={(event) =>
              void useApp
                .setLockDelay(Number((event.currentTarget as HTMLSelectElement).value))
                .catch((e: Error) => showToast(errorText(e), "error"))
            }
          >
            {LOCK_DELAYS.map((seconds) => (
              <option value={String(seconds)}>{t(`sec.delay.${seconds}`)}</option>
            ))}
          </select>
          <p class="setting-hint">{t("sec.delay.note")}</p>
          <Button kind="secondary" icon="lock" id="lock-now" onClick={() => void useApp.lockIfProtected().catch(() => undefined)}>
            {t("sec.lockNow")}
          </Button>
        </div>
      )}
      <Codes />
      <Words />
      <DuressSection />
    </div>
  );
}
