// The "moi" tab: the sections that exist so far (the identity and the status).
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { PersonAvatar, PersonName } from "../../kit/person";
import { appState } from "../../stores/app";
import { profileEditor, showToast } from "../../stores/ui";
import { MigrationPanel } from "./migration_panel";
import { StatusPanel } from "./status_panel";
import { SuccessorPanel } from "./successor_panel";

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Without the clipboard interface (an insecure page), the classic way.
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
}

export function MeView() {
  const state = appState();
  return (
    <div class="me" id="view-moi">
      <MigrationPanel />
      <SuccessorPanel />
      <section class="card identity" aria-labelledby="identity-title">
        <div class="identity-head">
          {state.pubkey && <PersonAvatar pubkey={state.pubkey} size={64} />}
          <div class="identity-name">
            {state.pubkey && <PersonName pubkey={state.pubkey} class="identity-display" />}
            <button type="button" class="link-btn" id="edit-profile" onClick={() => (profileEditor.value = true)}>
              {t("me.edit")}
            </button>
          </div>
        </div>
        <h2 class="card-title" id="identity-title">
          {t("me.id")}
        </h2>
        <p class="npub" id="npub">
          {state.npub}
        </p>
        <Button
          icon="copy"
          kind="secondary"
          id="copy-npub"
          onClick={() => void copyText(state.npub).then(() => showToast(t("me.copied"), "ok"))}
        >
          {t("me.copy")}
        </Button>
      </section>
      <StatusPanel />
    </div>
  );
}
