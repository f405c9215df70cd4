// The messages tab: the conversation list and the open conversation, side by side when the
// column is wide enough, else as two screens with the back action between them.
import { useEffect } from "preact/hooks";
import { t } from "../../i18n";
import { useChat } from "../../stores/chat";
import { dmPeer } from "../../stores/ui";
import { Conversation, NoneOpen } from "./conversation";
import { ConversationList } from "./list";

export function MessagesView() {
  const open = dmPeer.value;
  useEffect(() => {
    void useChat.setActive(open);
  }, [open]);
  // Leaving the tab closes the conversation.
  useEffect(
    () => () => {
      dmPeer.value = null;
      void useChat.setActive(null);
    },
    [],
  );
  // Closing gives the focus back to the conversation's row in the list.
  const close = () => {
    const closed = dmPeer.value;
    dmPeer.value = null;
    requestAnimationFrame(() => document.querySelector<HTMLElement>(`.conv-row[data-key="${CSS.escape(closed ?? "")}"]`)?.focus());
  };
  return (
    <div class="chat-shell">
      <div class={`chat ${open ? "has-open" : "no-open"}`} id="view-messages">
        <ConversationList open={open} onOpen={(key) => (dmPeer.value = key)} />
        {open ? (
          <Conversation key={open} peer={open} onClose={close} />
        ) : (
          <NoneOpen icon="messages" text={t("chat.pick")} />
        )}
      </div>
    </div>
  );
}
