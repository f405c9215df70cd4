import { signal } from "@preact/signals";
import type { Bridge } from "./bridge";
import { ghostView, type GhostView } from "./ghost";

const ghost = signal<GhostView | null>(null);
const failed = signal(false);

const phaseText: Record<GhostView["phase"], string> = {
  off: "désactivé",
  restart: "redémarrage nécessaire",
  starting: "connexion…",
  ready: "actif",
  error: "erreur",
};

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
        {failed.value ? "…" : view ? `Mode fantôme : ${phaseText[view.phase]}` : "…"}
      </p>
    </main>
  );
}
