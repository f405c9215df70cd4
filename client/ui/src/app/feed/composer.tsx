// "Nouvelle publication": the note composer above the frame. "Publier" sends the text (with its
// proof of work, shown while it is computed); the composer closes when it is out, and keeps the
// text when it failed. The core tells the outcome with its toast.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { useOverlay } from "../../kit/overlay";
import { appState } from "../../stores/app";
import { noteComposer } from "../../stores/ui";
import { feedCalls } from "../../stores/feed";

export function NoteComposer() {
  return noteComposer.value ? <ComposerSheet /> : null;
}

function ComposerSheet() {
  const [text, setText] = useState("");
  const close = () => (noteComposer.value = false);
  const box = useOverlay(close);
  const titleId = useId();
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus(), []);
  const state = appState();
  const sending = !!state.publishing;
  const mining = !!state.mining;
  const publish = async () => {
    if (!text.trim() || sending) return;
    if (await feedCalls.publishNote(text)) close();
  };
  return (
    <div class="scrim" onClick={(event) => event.target === event.currentTarget && close()}>
      <div class="sheet note-composer" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={box} tabIndex={-1} id="note-composer">
        <header class="composer-head">
          <button type="button" class="link-btn" id="composer-cancel" onClick={close}>
            {t("compose.cancel")}
          </button>
          <h2 id={titleId}>{t("compose.title")}</h2>
          <button
            type="button"
            class="btn btn-primary composer-publish"
            id="composer-publish"
            disabled={!text.trim() || sending}
            aria-busy={sending ? "true" : undefined}
            onClick={() => void publish()}
          >
            {sending ? t("compose.sending") : t("compose.publish")}
          </button>
        </header>
        <div class="sheet-body">
          <textarea
            ref={field}
            class="input composer-text"
            id="composer-text"
            rows={6}
            dir="auto"
            aria-label={t("feed.prompt")}
            placeholder={t("feed.prompt")}
            value={text}
            onInput={(event) => setText((event.currentTarget as HTMLTextAreaElement).value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                void publish();
              }
            }}
          />
          {mining && (
            <div class="composer-mining" id="composer-mining" role="status">
              <span class="mining-bar" aria-hidden="true" />
              <span>{t("compose.mining")}</span>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
