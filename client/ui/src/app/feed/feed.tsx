import { EmptyView } from "../empty_view";

export function FeedView() {
  return <EmptyView id="view-feed" icon="spark" title="feed.empty.title" body="feed.empty.body" />;
}
