// "Mon statut": a mood and the music one listens to, shown to everyone beside one's name.
import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { TextField } from "../../kit/fields";
import { appState } from "../../stores/app";
import { people, statusOf } from "../../stores/people";
import { showToast } from "../../stores/ui";
import { errorText } from "../../error_text";

export const STATUS_MAX = 80;

export function StatusPanel() {
  const mine = statusOf(appState().pubkey);
  const [mood, setMood] = useState(mine?.mood ?? "");
  const [music, setMusic] = useState(mine?.music ?? "");
  const [busy, setBusy] = useState(false);
  const exists = !!(mine && (mine.mood || mine.music));
  const publish = async (nextMood: string, nextMusic: string, done: string) => {
    setBusy(true);
    try {
      await people.publishStatus(nextMood, nextMusic);
      showToast(t(done), "ok");
    } catch (error) {
      showToast(errorText(error), "error");
    } finally {
      setBusy(false);
    }
  };
  return (
    <section class="card status-panel" id="status-panel" aria-labelledby="status-title">
      <h2 class="card-title" id="status-title">
        {t("status.title")}
      </h2>
      <p class="muted">{t("status.hint")}</p>
      <TextField
        label={t("status.mood")}
        placeholder={t("status.mood.placeholder")}
        value={mood}
        onInput={setMood}
        maxLength={STATUS_MAX}
        name="mood"
      />
      <TextField
        label={t("status.music")}
        placeholder={t("status.music.placeholder")}
        value={music}
        onInput={setMusic}
        maxLength={STATUS_MAX}
        name="music"
      />
      <div class="form-actions">
        {exists && (
          <Button
            kind="secondary"
            id="status-clear"
            disabled={busy}
            onClick={() => {
              setMood("");
              setMusic("");
              void publish("", "", "status.cleared");
            }}
          >
            {t("status.clear")}
          </Button>
        )}
        <Button id="status-save" busy={busy} onClick={() => void publish(mood, music, "status.saved")}>
          {t("status.save")}
        </Button>
      </div>
    </section>
  );
}
