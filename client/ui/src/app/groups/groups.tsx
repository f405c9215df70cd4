import { EmptyView } from "../empty_view";

export function GroupsView() {
  return <EmptyView id="view-groups" icon="groups" title="tab.groups.empty.title" body="tab.groups.empty.body" />;
}
