// On the user's own page while an old account announced its move to this one: taking over the
// old account's follows from the hand-off list it left for this account.
import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Dialog } from "../../kit/overlay";
import { appState, useApp } from "../../stores/app";
import { showToast } from "../../stores/ui";
import { errorText } from "../../error_text";

export function MigrationPanel() {
  const from = appState().migrationFrom;
  const [found, setFound] = useState<string[] | null>(null);
  const [busy, setBusy] = useState(false);
  if (!from) return null;

  const look = async () => {
    setBusy(true);
    try {
      const keys = await useApp.previewHandoffFollows(from);
      if (!keys || keys.length === 0) showToast(t("mig.none"), "error");
      else setFound(keys);
    } catch (e) {
      showToast(errorText(e) || t("mig.failed"), "error");
    } finally {
      setBusy(false);
    }
  };

  const apply = async (keys: string[]) => {
    setBusy(true);
    const before = appState().follows?.length ?? 0;
    try {
      const count = await useApp.applyHandoffFollows(keys);
      const added = count - before;
      showToast(added > 0 ? t("mig.done", { n: added }) : t("mig.nothing"), "ok");
      setFound(null);
    } catch (e) {
      showToast(errorText(e) || t("mig.failed"), "error");
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="card migration" id="migration-panel" aria-labelledby="migration-title">
      <h2 class="card-title" id="migration-title">
        {t("mig.title")}
      </h2>
      <p>{t("mig.text")}</p>
      <p class="npub" id="migration-from">
        {from}
      </p>
      <Button kind="primary" id="migration-take" busy={busy} onClick={() => void look()}>
        {t("mig.take")}
      </Button>
      {found && (
        <Dialog title={t("mig.ask", { n: found.length })} onClose={() => setFound(null)}>
          <Button kind="secondary" id="dialog-cancel" onClick={() => setFound(null)}>
            {t("chat.cancel")}
          </Button>
          <Button kind="primary" id="dialog-confirm" busy={busy} onClick={() => void apply(found)}>
            {t("mig.confirm")}
          </Button>
        </Dialog>
      )}
    </section>
  );
}
