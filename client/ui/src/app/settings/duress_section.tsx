// "Compte de secours" inside the security panel: how ready the kill switch is, how many follows it
// hands over, the delay before the panic code alerts the contacts, and a fresh preparation.
import { useEffect, useState } from "preact/hooks";
import { language, t } from "../../i18n";
import { Button } from "../../kit/button";
import { Icon } from "../../kit/icons";
import { appState, useApp } from "../../stores/app";
import { showToast } from "../../stores/ui";
import { ageText } from "./age";
import { errorText } from "../../error_text";

export const ALERT_DELAYS = [0, 21600, 86400] as const;

function followsLine(follows: number): string {
  if (follows <= 0) return t("dur.follows.none");
  if (follows === 1) return t("dur.follows.one");
  return t("dur.follows.many", { n: follows });
}

// The age goes on moving while the section is open.
function useNow(periodMs: number): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return now;
}

export function DuressSection() {
  const state = appState();
  const now = useNow(30000);
  const [busy, setBusy] = useState(false);
  // The decoy account shows no sign of a kill switch.
  if (state.decoy) return null;
  const emergency = state.emergency;
  const delay = emergency?.alertDelayS ?? 0;
  const refresh = () => {
    setBusy(true);
    void useApp
      .refreshEmergency()
      .catch((e: Error) => showToast(errorText(e), "error"))
      .finally(() => setBusy(false));
  };
  return (
    <section class="card duress" id="duress" aria-labelledby="duress-title">
      <h3 class="card-title" id="duress-title">
        {t("dur.title")}
      </h3>
      <p class="muted">{t("dur.lead")}</p>
      <p class={`status-line ${emergency ? "is-ok" : "is-warn"}`} id="duress-status" aria-live="polite">
        <Icon name={emergency ? "shield" : "security"} size={20} />
        {emergency ? t("dur.ready") + ageText(emergency.preparedAt, now, t, language()) : t("dur.preparing")}
      </p>
      {emergency && (
        <p class="setting-hint" id="duress-follows">
          {followsLine(emergency.follows)}
        </p>
      )}
      <fieldset class="setting" disabled={!emergency} id="duress-delay">
        <legend class="setting-title">{t("dur.delay")}</legend>
        <div class="segmented" role="radiogroup" aria-label={t("dur.delay")}>
          {ALERT_DELAYS.map((seconds) => (
            <label class={`segment ${delay === seconds ? "is-on" : ""}`}>
              <input
                type="radio"
                name="duress-delay"
                value={String(seconds)}
                checked={delay === seconds}
                onChange={() =>
                  void useApp.setDuressAlertDelay(seconds).catch((e: Error) => showToast(errorText(e), "error"))
                }
              />
              <span>{t(`dur.delay.${seconds}`)}</span>
            </label>
          ))}
        </div>
        {delay > 0 && (
          <p class="setting-hint" id="duress-delay-note">
            {t("dur.delay.note")}
          </p>
        )}
      </fieldset>
      <p class="setting-hint">{t("dur.note")}</p>
      <Button kind="secondary" icon="spark" id="duress-refresh" busy={busy} onClick={refresh}>
        {t("dur.refresh")}
      </Button>
    </section>
  );
}
