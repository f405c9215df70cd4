// The groups tab: the list and the open group, side by side when the column is wide enough,
// else as two screens with the back action between them; the sheets to make, join and manage a
// group open above.
import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import { useChat } from "../../stores/chat";
import { groupsLoaded, groupsState } from "../../stores/groups";
import { dmPeer } from "../../stores/ui";
import { GroupConversation } from "./conversation";
import { NoneOpen } from "../messages/conversation";
import { JoinSheet } from "./join";
import { GroupList } from "./list";
import { MembersSheet } from "./members";
import { NewGroupSheet } from "./new_group";

type SheetName = "new" | "join" | "members";

export function GroupsView() {
  const open = dmPeer.value?.startsWith("g:") ? dmPeer.value : null;
  const group = open ? groupsState().groups[open] : undefined;
  const [sheet, setSheet] = useState<SheetName | null>(null);
  useEffect(() => {
    void useChat.setActive(open);
  }, [open]);
  useEffect(
    () => () => {
      dmPeer.value = null;
      void useChat.setActive(null);
    },
    [],
  );
  // A group that went (left, or the user was removed) closes.
  useEffect(() => {
    if (open && groupsLoaded.value && !group) {
      dmPeer.value = null;
      if (sheet === "members") setSheet(null);
    }
  }, [open, group, groupsLoaded.value]);
  const close = () => {
    const closed = dmPeer.value;
    dmPeer.value = null;
    requestAnimationFrame(() => document.querySelector<HTMLElement>(`.group-row[data-key="${CSS.escape(closed ?? "")}"]`)?.focus());
  };
  const openGroup = (key: string) => (dmPeer.value = key);
  return (
    <>
      <div class="chat-shell">
        <div class={`chat ${open && group ? "has-open" : "no-open"}`} id="view-groups">
          <GroupList open={open} onOpen={openGroup} onNew={() => setSheet("new")} onJoin={() => setSheet("join")} />
          {open && group ? (
            <GroupConversation key={open} groupKey={open} group={group} onClose={close} onInfo={() => setSheet("members")} />
          ) : (
            <NoneOpen icon="groups" text={t("group.pick")} />
          )}
        </div>
      </div>
      {sheet === "new" && <NewGroupSheet onClose={() => setSheet(null)} onCreated={openGroup} />}
      {sheet === "join" && <JoinSheet onClose={() => setSheet(null)} />}
      {sheet === "members" && open && group && (
        <MembersSheet groupKey={open} group={group} onClose={() => setSheet(null)} onLeft={() => setSheet(null)} />
      )}
    </>
  );
}
