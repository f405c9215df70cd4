import { signal } from "@preact/signals";
import type { Bridge } from "./bridge";
import { ghostView, type GhostView } from "./ghost";
import { t } from "./i18n";
import { LanguagePicker } from "./language_picker";

const ghost = signal<GhostView | null>(null);
const failed = signal(false);

function ghostLine(view: GhostView): string {
  if (view.platform === "web") return t("ghost.web");
  const phase: Record<GhostView["phase"], string> = {
    off: t("ghost.off"),
    restart: t("ghost.restart"),
    starting: t("ghost.starting", { p: view.progress }),
    ready: t("ghost.ready"),
    error: t("ghost.error"),
  };
  return `${t("ghost.title")} · ${phase[view.phase]}`;
}

export async function refreshGhost(bridge: Bridge): Promise<void> {
  try {
    ghost.value = await ghostView(bridge);
    failed.value = false;
  } catch (error) {
    failed.value = true;
    console.warn("[vestrel] page en erreur", error);
  }
}

export function App() {
  const view = ghost.value;
  return (
    <main class="frame">
      <h1 class="wordmark">Vestrel</h1>
      <p class="status-line" id="ghost-status" data-phase={view?.phase ?? ""} data-platform={view?.platform ?? ""}>
        {failed.value ? "…" : view ? ghostLine(view) : "…"}
      </p>
      <LanguagePicker />
    </main>
  );
}
