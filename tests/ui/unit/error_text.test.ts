// A refused call is shown in the page's language: from the key the core sent, else from the
// French text the core wrote, else as it came.
import assert from "node:assert/strict";
import { test } from "node:test";
import { BridgeError } from "../../../client/ui/src/bridge";
import { describeText, errorText } from "../../../client/ui/src/error_text";
import { applyLanguage } from "../../../client/ui/src/i18n";

test("errors show in the page's language, with the core's text as the last resort", async () => {
  await applyLanguage({ stored: "en", systemLanguages: [] });
  const cases: [unknown, string][] = [
    [new BridgeError("PIN invalide", "bad_pin", "error.badPin"), "invalid PIN"],
    [new BridgeError("trop d’essais, attends 30s", "too_many_attempts", "error.tooManyAttempts", { seconds: "30" }), "too many attempts, wait 30s"],
    [new BridgeError("profil refusé", "profile_refused", "profile.refused"), "profile refused"],
    // A key the catalogues do not know yet: the text as the core wrote it.
    [new BridgeError("quelque chose", "later", "error.fromALaterCore"), "quelque chose"],
    // A store's error field, or a stand-in that sends the text only.
    ["argument manquant ou invalide : ids", "missing or invalid argument: ids"],
    [new Error("coffre verrouillé"), "vault locked"],
    [new Error("No space left on device"), "No space left on device"],
  ];
  for (const [error, shown] of cases) assert.equal(errorText(error), shown);
  assert.deepEqual(describeText("opération inconnue : x.y"), { key: "error.unknownOperation", values: { op: "x.y" } });
  assert.equal(describeText("opération inconnue : "), null);
  await applyLanguage({ stored: "fr", systemLanguages: [] });
  assert.equal(errorText(new BridgeError("PIN invalide", "bad_pin", "error.badPin")), "PIN invalide");
});
