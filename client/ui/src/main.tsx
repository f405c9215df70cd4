import { render } from "preact";
import { createBridge } from "./bridge";
import { App, refreshGhost } from "./app";
import { startLanguage } from "./page_language";

const bridge = createBridge();
window.vestrelBridge = bridge;

// The language is chosen before anything is drawn, and stays for the life of the window.
void startLanguage(bridge).finally(() => {
  render(<App />, document.getElementById("app")!);
  void refreshGhost(bridge).then(() => {
    document.documentElement.dataset.ready = "1";
  });
});
