// Keeps one broken view from blanking the whole window: the view is replaced by a short line
// and the rest of the frame goes on.
import { Component, type ComponentChildren } from "preact";

export class ErrorBoundary extends Component<{ children: ComponentChildren; name: string }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.warn("[vestrel] page en erreur", this.props.name, error);
  }

  render() {
    if (this.state.failed) {
      return (
        <div class="view-failed" role="alert" data-failed={this.props.name}>
          …
        </div>
      );
    }
    return this.props.children;
  }
}
