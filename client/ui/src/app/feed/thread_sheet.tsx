// "Conversation": a note and its replies, oldest first, with the reply field. Replying to a
// reply names it above the field, with "Annuler" to answer the note itself again.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Sheet } from "../../kit/overlay";
import { appState } from "../../stores/app";
import { displayName, mutes } from "../../stores/people";
import { openThread } from "../../stores/ui";
import { feedCalls } from "../../stores/feed";
import { threadMode } from "./open";
import { NoteCard } from "./note_card";

export function ThreadSheet() {
  const id = openThread.value;
  return id ? <Thread key={id} id={id} /> : null;
}

function ReplyField({ rootId, focusTick }: { rootId: string; focusTick: number }) {
  const state = appState();
  const [text, setText] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  const parent = state.threadParent;
  const root = state.threadRoot;
  const parentAuthor = parent?.pubkey ?? root?.pubkey ?? null;
  const toReply = !!parent && parent.id !== rootId;
  const sending = !!state.publishing;
  const focus = state.threadFocus;
  useEffect(() => {
    if (focus || toReply || focusTick > 0) field.current?.focus();
  }, [focus, parent?.id, focusTick]);
  const send = async () => {
    if (!text.trim() || sending) return;
    if (await feedCalls.replyTo(text)) {
      setText("");
      field.current?.blur();
    }
  };
  const name = parentAuthor ? displayName(parentAuthor) : "";
  return (
    <form
      class="thread-reply"
      id="thread-reply"
      onSubmit={(event) => {
        event.preventDefault();
        void send();
      }}
    >
      {toReply && (
        <p class="thread-replying" id="thread-replying">
          <span>{t("thread.replyingTo", { name })}</span>
          <button type="button" class="link-btn" id="thread-replying-cancel" onClick={() => feedCalls.setThreadParent()}>
            {t("thread.cancel")}
          </button>
        </p>
      )}
      <div class="thread-reply-row">
        <textarea
          ref={field}
          class="input"
          id="thread-reply-text"
          rows={2}
          dir="auto"
          aria-label={t("thread.replyTo", { name })}
          placeholder={t("thread.replyTo", { name })}
          value={text}
          onInput={(event) => setText((event.currentTarget as HTMLTextAreaElement).value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              void send();
            }
          }}
        />
        <button type="submit" class="btn btn-primary" id="thread-send" disabled={!text.trim() || sending}>
          {sending ? t("compose.sending") : t("thread.send")}
        </button>
      </div>
    </form>
  );
}

function Thread({ id }: { id: string }) {
  const state = appState();
  // "Répondre" on a card of the thread answers it in the field below.
  const [focusTick, setFocusTick] = useState(0);
  const replyTo = (parent?: string) => {
    feedCalls.setThreadParent(parent);
    setFocusTick((tick) => tick + 1);
  };
  useEffect(() => {
    feedCalls.openThread(id, threadMode.value);
    return () => feedCalls.closeThread();
  }, [id]);
  const close = () => (openThread.value = null);
  // The core closes a thread whose note went away.
  const shown = state.threadId;
  const seenOpen = useRef(false);
  useEffect(() => {
    if (shown === id) seenOpen.current = true;
    else if (seenOpen.current && shown == null) close();
  }, [shown]);
  const ready = shown === id;
  const root = ready ? state.threadRoot : null;
  const hidden = mutes.value;
  const replies = ready ? (state.threadReplies ?? []).filter((reply) => !hidden.includes(reply.pubkey)) : [];
  return (
    <Sheet title={t("thread.title")} onClose={close}>
      <div class="thread" id="thread" data-thread={id}>
        {root ? <NoteCard item={root} place="root" onReply={() => replyTo()} /> : <p class="thread-loading muted">{t("thread.loading")}</p>}
        {replies.length === 0 ? (
          <div class="thread-none" id="thread-none">
            <strong>{t("thread.none")}</strong>
            <span>{t("thread.noneSub")}</span>
          </div>
        ) : (
          <>
            <h3 class="thread-count" id="thread-count">
              {`${replies.length} ${replies.length === 1 ? t("thread.one") : t("thread.many")}`}
            </h3>
            <div class="thread-replies">
              {replies.map((reply) => (
                <NoteCard key={reply.id} item={reply} place="reply" onReply={() => replyTo(reply.id)} />
              ))}
            </div>
          </>
        )}
        <ReplyField rootId={id} focusTick={focusTick} />
      </div>
    </Sheet>
  );
}
