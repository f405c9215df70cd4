import { render } from "preact";
import { createBridge } from "./bridge";
import { App, refreshGhost } from "./app";

const bridge = createBridge();
window.vestrelBridge = bridge;

render(<App />, document.getElementById("app")!);
void refreshGhost(bridge).then(() => {
  document.documentElement.dataset.ready = "1";
});
