// "Rejoindre un groupe": paste a code; while it reads as one, the group's name and "Rejoindre".
// The request goes to the admin who made the code; the group shows up once that admin adds the
// user (at once from someone followed, else as an invitation to accept).
import type { JSX } from "preact";
import { useId, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Sheet } from "../../kit/overlay";
import { groups, noteJoinRequest } from "../../stores/groups";
import { showToast } from "../../stores/ui";
import { toastError } from "./feedback";
import { parseInvite } from "./logic";

export function JoinSheet({ onClose }: { onClose: () => void }): JSX.Element {
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const id = useId();
  const parsed = parseInvite(code);
  const join = async () => {
    if (!parsed || busy) return;
    setBusy(true);
    try {
      await groups.joinViaInvite(code.trim());
      noteJoinRequest({ gid: parsed.gid, name: parsed.name, at: Date.now() });
      showToast(t("group.join.sent"));
      onClose();
    } catch (error) {
      toastError(error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Sheet title={t("group.join.title")} onClose={onClose}>
      <form
        class="group-form"
        id="join-group"
        onSubmit={(event) => {
          event.preventDefault();
          void join();
        }}
      >
        <div class="field">
          <label class="field-label" for={id}>
            {t("group.join.label")}
          </label>
          <textarea
            id={id}
            class="input join-code"
            rows={3}
            value={code}
            placeholder={t("group.join.placeholder")}
            aria-describedby={`${id}-hint`}
            spellcheck={false}
            autoComplete="off"
            onInput={(event) => setCode((event.currentTarget as HTMLTextAreaElement).value)}
          />
          <p class="field-hint" id={`${id}-hint`}>
            {t("group.join.hint")}
          </p>
        </div>
        <p class="join-preview" id="join-preview" aria-live="polite">
          {parsed ? t("group.join.preview", { name: parsed.name || "?" }) : ""}
        </p>
        <div class="sheet-actions">
          <Button kind="secondary" onClick={onClose}>
            {t("chat.cancel")}
          </Button>
          <Button type="submit" id="join-send" disabled={!parsed} busy={busy}>
            {busy ? t("group.join.sending") : t("group.join.action")}
          </Button>
        </div>
      </form>
    </Sheet>
  );
}
