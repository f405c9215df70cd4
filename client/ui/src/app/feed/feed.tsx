import { EmptyView } from "../empty_view";
import { CloseRow } from "../people/close_row";

export function FeedView() {
  return (
    <>
      <CloseRow />
      <EmptyView id="view-feed" icon="spark" title="feed.empty.title" body="feed.empty.body" />
    </>
  );
}
