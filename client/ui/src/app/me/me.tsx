// The "moi" tab: the sections that exist so far (the identity).
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Avatar } from "../../kit/parts";
import { appState } from "../../stores/app";
import { showToast } from "../../stores/ui";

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
      <section class="card identity" aria-labelledby="identity-title">
        <div class="identity-head">
          <Avatar seed={state.pubkey ?? state.npub} size={64} />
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
    </div>
  );
}
