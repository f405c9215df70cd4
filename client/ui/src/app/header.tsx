import { t } from "../i18n";
import { PersonAvatar } from "../kit/person";
import { appState } from "../stores/app";
import { openRelays } from "../stores/relays";
import { narrow, openCategory, openPerson } from "../stores/ui";
import { Icon } from "../kit/icons";
import { Wordmark } from "./rail";
import { tabInfo } from "./tabs";

export function Header() {
  const state = appState();
  const live = openRelays.value > 0;
  return (
    <header class="header">
      {narrow.value && <Wordmark />}
      <h1 class={narrow.value ? "sr-only" : "header-title"}>{t(tabInfo(state.tab).title)}</h1>
      <div class="header-end">
        {state.pubkey && (
          <button
            type="button"
            class="me-avatar"
            id="me-avatar"
            aria-label={`${t("frame.me")} · ${live ? t("frame.online") : t("frame.net.off")}`}
            onClick={() => (openPerson.value = state.pubkey)}
          >
            <PersonAvatar pubkey={state.pubkey} size={36} />
            <span class={`presence ${live ? "is-live" : ""}`} aria-hidden="true" />
          </button>
        )}
      </div>
    </header>
  );
}

// Shown to an unprotected account with a few publications, except on the settings tab.
export function shouldNudge(state: { pinReady: boolean; webauthnReady: boolean; interactions?: number; tab: string }) {
  return !state.pinReady && !state.webauthnReady && (state.interactions ?? 0) >= 3 && state.tab !== "settings";
}

export function Nudge() {
  const state = appState();
  if (!shouldNudge(state)) return null;
  return (
    <button type="button" class="nudge" id="nudge" onClick={() => openCategory("security")}>
      <span class="nudge-icon">
        <Icon name="shield" size={22} />
      </span>
      <span>
        <strong>{t("frame.nudge.title")}</strong>
        <span>{t("frame.nudge.body")}</span>
      </span>
      <Icon name="chevron" size={18} class="flip-rtl" />
    </button>
  );
}
