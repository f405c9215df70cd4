import { EmptyView } from "../empty_view";

export function MessagesView() {
  return <EmptyView id="view-messages" icon="messages" title="chat.empty.title" body="chat.empty.body" />;
}
