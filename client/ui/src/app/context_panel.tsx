// The network panel of wide windows: why the network holds, its live state, install links.
import { t } from "../i18n";
import { Icon } from "../kit/icons";
import { Button } from "../kit/button";
import { openRelays, relayList } from "../stores/relays";
import { contextCollapsed, openCategory, setContextCollapsed } from "../stores/ui";

export function ContextPanel() {
  const folded = contextCollapsed.value;
  const open = openRelays.value;
  const relays = relayList.value;
  if (folded) {
    return (
      <aside class="context is-folded" aria-label={t("ctx.label")}>
        <button
          type="button"
          class="context-tab"
          id="context-unfold"
          aria-label={t("ctx.unfold")}
          title={t("ctx.unfold")}
          onClick={() => setContextCollapsed(false)}
        >
          <span class={`live-dot ${open > 0 ? "is-live" : ""}`} aria-hidden="true" />
          <span class="context-tab-text">{t("ctx.tab")}</span>
        </button>
      </aside>
    );
  }
  return (
    <aside class="context" aria-label={t("ctx.label")} id="context">
      <button
        type="button"
        class="icon-btn context-fold"
        id="context-fold"
        aria-label={t("ctx.fold")}
        title={t("ctx.fold")}
        onClick={() => setContextCollapsed(true)}
      >
        <Icon name="unfold" size={18} class="flip-rtl" />
      </button>
      <section class="card card-hero">
        <h2 class="card-title">{t("on.hero")}</h2>
        <ol class="steps">
          {[1, 2, 3].map((n) => (
            <li>
              <span class="step-num" aria-hidden="true">
                {n}
              </span>
              <span>
                <strong>{t(`ctx.s${n}.t`)}</strong>
                <span>{t(`ctx.s${n}.d`)}</span>
              </span>
            </li>
          ))}
        </ol>
      </section>
      <section class="card" aria-labelledby="net-state-title">
        <h2 class="card-title" id="net-state-title">
          {t("ctx.state")}
        </h2>
        <p class="net-count">
          <span class="big-number" id="open-relays">
            {open}
          </span>
          <span>
            {t("ctx.connectedOn")} {relays.length}
          </span>
        </p>
        {relays.length > 0 && (
          <ul class="relay-dots" aria-hidden="true">
            {relays.map((relay) => (
              <li class={`relay-dot ${relay.status === "open" ? "is-live" : ""}`} title={relay.url} />
            ))}
          </ul>
        )}
        <p class="muted">{open > 0 ? t("ctx.ok") : t("ctx.ko")}</p>
        <Button kind="secondary" onClick={() => openCategory("network")}>
          {t("ctx.details")}
        </Button>
      </section>
      <p class="context-free">{t("ctx.free")}</p>
      <section class="card" aria-labelledby="install-title">
        <h2 class="card-title" id="install-title">
          {t("ctx.install")}
        </h2>
        <ul class="links">
          <li>
            <a href="/presentation.html" target="_blank" rel="noopener noreferrer">{t("ctx.presentation")}</a>
          </li>
          <li>
            <a href="/releases/" target="_blank" rel="noopener noreferrer">{t("ctx.android")}</a>
          </li>
          <li>
            <a href="/presentation.html#ios" target="_blank" rel="noopener noreferrer">{t("ctx.iphone")}</a>
          </li>
        </ul>
      </section>
    </aside>
  );
}
