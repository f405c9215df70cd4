// The lock screen: the secret code (or biometrics) opens the account again.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n";
import { Button } from "../kit/button";
import { CodeField } from "../kit/fields";
import { Logo } from "../kit/icons";
import { appState, useApp } from "../stores/app";
import { showToast } from "../stores/ui";
import { PIN_MIN } from "./codes_form";
import { errorText } from "../error_text";

export const SHAKE_MS = 450;

// Whole seconds left of a lock-out ending at `until` (ms), rounded up as the core words them.
export function lockOutSeconds(until: number | undefined, now: number): number {
  return until && until > now ? Math.ceil((until - now) / 1000) : 0;
}

// A code shorter than four digits is never submitted.
export const LOCK_SUBMIT_MIN = 4;

export function LockScreen() {
  const state = appState();
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [shaking, setShaking] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const lastError = useRef<string | null>(state.error);
  const bio = state.webauthnReady && state.webauthnOk;
  // The lock-out counts down on screen and holds the form until it ends.
  const [now, setNow] = useState(() => Date.now());
  const waiting = lockOutSeconds(state.lockUntil, now);
  useEffect(() => {
    if (!waiting) return;
    // The next whole second of the count.
    const next = ((state.lockUntil ?? 0) - now) % 1000 || 1000;
    const timer = setTimeout(() => setNow(Date.now()), next);
    return () => clearTimeout(timer);
  }, [waiting, state.lockUntil, now]);
  useEffect(() => setNow(Date.now()), [state.lockUntil]);
  const hasCode = state.pinReady || !state.webauthnReady;

  // A new error text shakes the field for a moment and empties it.
  useEffect(() => {
    if (state.error && state.error !== lastError.current) {
      setCode("");
      setShaking(true);
      const timer = setTimeout(() => setShaking(false), SHAKE_MS);
      lastError.current = state.error;
      return () => clearTimeout(timer);
    }
    lastError.current = state.error;
  }, [state.error]);

  useEffect(() => {
    if (bio) void useApp.unlockBiometric().catch(() => undefined);
  }, []);

  useEffect(() => {
    if (!busy) input.current?.focus();
  }, [busy]);

  const submit = async () => {
    if (busy || waiting || code.length < LOCK_SUBMIT_MIN) return;
    setBusy(true);
    try {
      await useApp.unlock(code);
    } catch {
      // The error text comes with the store's state; the field starts empty for the next try.
      setCode("");
    } finally {
      setBusy(false);
      if (appState().pinShort) showToast(t("lock.shortPin", { n: PIN_MIN }), "error");
    }
  };

  return (
    <main class="screen lock-screen" data-screen="lock">
      <div class="lock-card">
        <Logo size={72} />
        <h1 class="display">{t("lock.title")}</h1>
        <p class="lead">{hasCode ? t("lock.pin") : t("lock.bio")}</p>
        {bio && (
          <Button kind="secondary" icon="eye" onClick={() => void useApp.unlockBiometric().catch(() => undefined)} disabled={busy}>
            {t("lock.bio.btn")}
          </Button>
        )}
        {hasCode && (
          <form
            class="lock-form"
            noValidate
            onSubmit={(event) => {
              event.preventDefault();
              void submit();
            }}
          >
            {waiting ? (
              <p class="form-error lock-error" role="status" id="lock-wait">
                {t("lock.wait", { n: waiting })}
              </p>
            ) : (
              state.error && (
                <p class="form-error lock-error" role="alert" id="lock-error">
                  {errorText(state.error)}
                </p>
              )
            )}
            <div class={`lock-field ${shaking ? "is-shaking" : ""}`} data-shaking={shaking ? "1" : "0"}>
              <CodeField
                name="code"
                label={t("lock.placeholder")}
                hideLabel
                ariaLabel={t("lock.digits", { n: code.length })}
                placeholder={t("lock.placeholder")}
                value={code}
                onInput={setCode}
                disabled={busy}
                inputRef={input}
              />
            </div>
            <Button type="submit" busy={busy} disabled={!!waiting || code.length < LOCK_SUBMIT_MIN} class="btn-wide" id="lock-open">
              {busy ? t("lock.opening") : t("lock.open")}
            </Button>
          </form>
        )}
      </div>
    </main>
  );
}
