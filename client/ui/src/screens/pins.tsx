// The mandatory codes screen: an account without codes sets both before anything else.
import { t } from "../i18n";
import { Icon } from "../kit/icons";
import { appState, useApp } from "../stores/app";
import { CodesForm } from "./codes_form";

export function PinsScreen() {
  return (
    <main class="screen pins-screen" data-screen="pins">
      <div class="screen-card">
        <div class="hero">
          <span class="hero-icon">
            <Icon name="shield" size={40} />
          </span>
          <h1 class="display">{t("pins.title")}</h1>
          <p class="lead">{t("pins.sub")}</p>
        </div>
        <section class="card" aria-labelledby="pins-form-title">
          <h2 class="card-title" id="pins-form-title">
            {t("pins.form")}
          </h2>
          <p class="muted">{t("pins.lead")}</p>
          <CodesForm
            id="pins-form"
            submitLabel={t("pins.save")}
            error={appState().error}
            onSubmit={(code, panic) => useApp.finishLaunchPins(code, panic)}
          />
        </section>
      </div>
    </main>
  );
}
